// Which pages are the application's own (its URI scheme on "localhost"),
// and what becomes of a navigation the page asks for: the app's own pages
// load, links and new windows leave for the default browser, the rest stays put.
#pragma once

#include <string>
#include <string_view>

namespace fw {

inline constexpr const char* kAppScheme = "talvexia";
inline constexpr const char* kAppHost = "localhost";

// The pattern of the app's pages for WebKit's user-script allow-lists.
inline std::string app_page_pattern() { return std::string(kAppScheme) + "://" + kAppHost + "/*"; }

// True only for talvexia://localhost/... (no user, no port).
bool is_app_page(std::string_view uri);

enum class NavigationKind { LinkClicked, NewWindow, Other };
enum class NavigationVerdict { Load, OpenOutside, Refuse };

NavigationVerdict navigation_verdict(std::string_view uri, NavigationKind kind);

}  // namespace fw
