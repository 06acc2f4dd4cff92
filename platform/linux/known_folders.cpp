// The local application data folder is the XDG data home: $XDG_DATA_HOME, else
// $HOME/.local/share. Relative values are ignored, as the XDG base-directory
// rules ask; a relative HOME is no better, so it counts as unset.
#include "platform/known_folders.h"

#include <cstdlib>
#include <optional>

#include "platform/os_error.h"

namespace platform {
namespace {

std::optional<std::filesystem::path> absolute_path_from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

fw::Result<std::filesystem::path> local_app_data_folder() {
  if (auto data_home = absolute_path_from_environment("XDG_DATA_HOME")) return *data_home;
  if (auto home = absolute_path_from_environment("HOME")) return *home / ".local" / "share";
  return fw::make_error(os_error_text(ERROR_PATH_NOT_FOUND));
}

}  // namespace platform
