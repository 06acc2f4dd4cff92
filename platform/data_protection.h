// Data protection bound to the current user and machine: the stand-in for
// CryptProtectData / CryptUnprotectData in the current user's scope. A blob made
// here opens only for the same user on the same machine; anything else fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/result.h"

namespace platform {

// Where the user's master key and the machine's identity come from. The
// defaults are the real ones; tests point them elsewhere.
struct DataProtectionOptions {
  // Tried in order; the first holding a valid machine id is used.
  std::vector<std::filesystem::path> machine_id_files{"/etc/machine-id",
                                                      "/var/lib/dbus/machine-id"};
  // The key file used when the session has no Secret Service; empty means
  // Talvexia/Protect/master.key in the local application data folder.
  std::filesystem::path key_file;
  // Whether the Secret Service on the session bus is asked first.
  bool use_secret_service = true;
  // How long the Secret Service may take to answer one call (an unlock prompt
  // it shows waits for the person, however long that takes).
  std::chrono::milliseconds secret_service_timeout{10000};
};

// Protects `plain` (which may be empty). Fails when no master key can be had
// (a Secret Service that runs but refuses or does not answer included: no key
// file is made then) or the machine has no id.
fw::Result<std::vector<std::uint8_t>> protect_data(std::span<const std::uint8_t> plain,
                                                   const DataProtectionOptions& options = {});

// The bytes protected in `blob`. A damaged blob, or one made by another user or
// on another machine, fails with the Win32 text of ERROR_INVALID_DATA.
fw::Result<std::vector<std::uint8_t>> unprotect_data(std::span<const std::uint8_t> blob,
                                                     const DataProtectionOptions& options = {});

}  // namespace platform
