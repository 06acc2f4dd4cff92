// The user's XDG base folders, read from the environment at every call, by the
// base-directory rules: a variable counts only when it holds an absolute path,
// else the folder under an absolute $HOME; nothing when neither gives one.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

enum class XdgFolder {
  config,   // $XDG_CONFIG_HOME, else $HOME/.config
  data,     // $XDG_DATA_HOME, else $HOME/.local/share
  cache,    // $XDG_CACHE_HOME, else $HOME/.cache
  runtime,  // $XDG_RUNTIME_DIR; it has no default
};

std::optional<std::filesystem::path> xdg_folder(XdgFolder folder);

// $HOME when it is an absolute path.
std::optional<std::filesystem::path> home_folder();

}  // namespace platform
