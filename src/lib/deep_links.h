// Links of the application's URL scheme in the running instance: the listener
// of "deep-link://new-url", the scheme's registration for the current user,
// and the start-up step that installs the one and performs the other.
#pragma once

#include <string>
#include <string_view>

#include "framework/app_ref.h"

namespace talvexia {

inline constexpr std::string_view kUrlScheme = "brisqueltane";
inline constexpr std::string_view kLinkPrefix = "brisqueltane://";
inline constexpr std::string_view kAppIdentifier = "ai.talvexia.windows";
inline constexpr const char* kOAuthCallbackEvent = "oauth-callback";

// The listener of "deep-link://new-url": brings the main window forward and
// passes the payload text on, unchanged, as "oauth-callback".
void on_deep_link_url(const fw::AppRef& app, const std::string& payload);

// Writes the scheme's keys under HKEY_CURRENT_USER\Software\Classes, so that
// its links start this executable with the link as its argument.
fw::Result<void> register_url_scheme(std::string_view scheme);

// The line that reports the registration's outcome.
std::string registration_outcome_line(const fw::Result<void>& outcome);

// The start-up hook's deep-link steps: installs on_deep_link_url, then (with
// the deep-link plugin's state present) registers the scheme and prints the
// outcome. Fails only when that state is missing.
fw::Result<void> setup_deep_links(const fw::AppRef& app);

}  // namespace talvexia
