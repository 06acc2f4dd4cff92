// The protected credential store: one file per key in the user's local
// application data folder ("Talvexia/credentials/<key>.enc"), holding the
// value protected for the current user and machine, as one line of Base64.
// Nothing is kept in memory between calls; the files are the whole state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace talvexia {

// Stores `value` under `key`, replacing what was stored.
fw::Result<void> save_credential(std::string key, std::string value);

// The value stored under `key`; nothing when none is.
fw::Result<std::optional<std::string>> get_credential(std::string key);

// Removes the value stored under `key`; a key without one is no error.
fw::Result<void> delete_credential(std::string key);

// The credential folder, created with its parents when it cannot be found.
fw::Result<std::filesystem::path> credentials_dir();

}  // namespace talvexia
