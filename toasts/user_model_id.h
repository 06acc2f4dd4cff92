// The user-model IDs toasts are shown under, which one a toast uses, and the
// registration of the application's ID with its display name for the current
// user.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace talvexia {

inline constexpr std::string_view kApplicationId = "ai.talvexia.windows";
inline constexpr std::string_view kProductName = "Talvexia";
// Development builds borrow PowerShell's registered ID, so their toasts show
// without the application's own registration.
inline constexpr std::string_view kPowerShellId =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// PowerShell's ID when the executable's path contains "target\debug" or
// "target/debug" (exact bytes, letter case included); the application's ID
// otherwise, also when the path is unknown.
std::string_view choose_user_model_id(const fw::Result<std::filesystem::path>& executable);

// Writes DisplayName = the product name (REG_SZ) under the application ID's
// key and deletes its IconUri. Registry failures are not reported.
void register_user_model_id();

}  // namespace talvexia
