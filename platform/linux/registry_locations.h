// Where the registry stand-in keeps its files: the hive under the user's XDG
// configuration folder, the desktop entries it mirrors under the XDG
// configuration and data folders. Read from the environment on every call.
#pragma once

#include <cstdint>
#include <filesystem>

namespace platform::registry_files {

// $XDG_CONFIG_HOME, else $HOME/.config. ERROR_PATH_NOT_FOUND when neither
// gives an absolute path.
std::uint32_t config_home(std::filesystem::path& out);

// $XDG_DATA_HOME, else $HOME/.local/share; same rule.
std::uint32_t data_home(std::filesystem::path& out);

// <config home>/talvexia/registry
std::uint32_t hive_folder(std::filesystem::path& out);

}  // namespace platform::registry_files
