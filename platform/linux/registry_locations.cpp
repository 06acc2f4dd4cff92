/*
 * Reports the XDG folders as a status code plus an output path, and builds the hive's folder on
 * top of the configuration one, passing its failure on unchanged.
 */
#include "platform/linux/registry_locations.h"

#include <optional>
#include <utility>

#include "platform/os_error.h"
#include "platform/xdg_folders.h"

namespace platform::registry_files {
namespace {

// On failure the output path keeps whatever it held before, so the status has to be looked at
// before the path is used.
std::uint32_t found(std::optional<std::filesystem::path> folder, std::filesystem::path& out) {
  if (!folder) return ERROR_PATH_NOT_FOUND;
  out = std::move(*folder);
  return ERROR_SUCCESS;
}

}  // namespace

std::uint32_t config_home(std::filesystem::path& out) { return found(xdg_folder(XdgFolder::config), out); }

std::uint32_t data_home(std::filesystem::path& out) { return found(xdg_folder(XdgFolder::data), out); }

std::uint32_t hive_folder(std::filesystem::path& out) {
  std::filesystem::path config;
  if (auto status = config_home(config); status != ERROR_SUCCESS) return status;
  out = config / "talvexia" / "registry";
  return ERROR_SUCCESS;
}

}  // namespace platform::registry_files
