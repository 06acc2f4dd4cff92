#include "platform/linux/registry_locations.h"

#include <cstdlib>

#include "platform/os_error.h"

namespace platform::registry_files {
namespace {

// Relative values are invalid in the XDG variables and are ignored.
bool absolute_from_env(const char* name, std::filesystem::path& out) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return false;
  out = value;
  return true;
}

std::uint32_t xdg_home(const char* variable, const char* fallback_under_home, std::filesystem::path& out) {
  if (absolute_from_env(variable, out)) return ERROR_SUCCESS;
  std::filesystem::path home;
  if (!absolute_from_env("HOME", home)) return ERROR_PATH_NOT_FOUND;
  out = home / fallback_under_home;
  return ERROR_SUCCESS;
}

}  // namespace

std::uint32_t config_home(std::filesystem::path& out) { return xdg_home("XDG_CONFIG_HOME", ".config", out); }

std::uint32_t data_home(std::filesystem::path& out) { return xdg_home("XDG_DATA_HOME", ".local/share", out); }

std::uint32_t hive_folder(std::filesystem::path& out) {
  std::filesystem::path config;
  if (auto status = config_home(config); status != ERROR_SUCCESS) return status;
  out = config / "talvexia" / "registry";
  return ERROR_SUCCESS;
}

}  // namespace platform::registry_files
