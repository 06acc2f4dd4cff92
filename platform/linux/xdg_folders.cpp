/*
 * Looks up the user's home folder and XDG base folders from environment variables alone; no folder
 * is created or checked for existence here.
 */
#include "platform/xdg_folders.h"

#include <cstdlib>

namespace platform {
namespace {

// Unset, empty and relative values all give nothing. Normalising is purely textual: "/a/b/../c"
// becomes "/a/c" without consulting symbolic links.
std::optional<std::filesystem::path> absolute_from_environment(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value).lexically_normal();
}

std::optional<std::filesystem::path> below_home(const char* variable, const char* default_below) {
  if (auto set = absolute_from_environment(variable)) return set;
  if (auto home = home_folder()) return *home / default_below;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_folder() { return absolute_from_environment("HOME"); }

std::optional<std::filesystem::path> xdg_folder(XdgFolder folder) {
  switch (folder) {
    case XdgFolder::config:
      return below_home("XDG_CONFIG_HOME", ".config");
    case XdgFolder::data:
      return below_home("XDG_DATA_HOME", ".local/share");
    case XdgFolder::cache:
      return below_home("XDG_CACHE_HOME", ".cache");
    // Has no default below the home folder, so callers must handle its absence even when HOME is
    // set.
    case XdgFolder::runtime:
      return absolute_from_environment("XDG_RUNTIME_DIR");
  }
  return std::nullopt;
}

}  // namespace platform
