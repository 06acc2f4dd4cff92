// Start at login: while the feature is on, the value "Talvexia" in the current
// user's Run key holds the executable's path. The registry value is the only
// state; the key is never created here and is closed on every path.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace talvexia {

// True when the value exists with a text type (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ), whatever it holds. Never fails: any failure reads as false.
fw::Result<bool> is_autostart_enabled();

// Writes the running executable's bare path as the value (REG_SZ).
fw::Result<void> enable_autostart();

// As enable_autostart(), with the executable path (or the failure to get it)
// given by the caller instead of taken from the running process.
fw::Result<void> enable_autostart(const fw::Result<std::filesystem::path>& executable_path);

// Removes the value; a value that is absent or cannot be removed is no failure.
fw::Result<void> disable_autostart();

}  // namespace talvexia
