// The framework's base folders (the application's configuration, data,
// cache and log folders, and the user's XDG folders), by name or number,
// read from the environment at every call.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "framework/json.h"
#include "platform/result.h"

namespace fw {

enum class BaseFolder {
  AppConfig = 1,
  AppData = 2,
  AppLocalData = 3,
  AppCache = 4,
  AppLog = 5,
  Config = 6,
  Data = 7,
  LocalData = 8,
  Cache = 9,
  Home = 10,
  Temp = 11,
  Resource = 12,
  Runtime = 13,
};

// A base folder as the page names it: its name ("AppData") or its number (2).
Result<BaseFolder> parse_base_folder(const Json& value);

// The folder's absolute path for the application `identifier`; it is named,
// not created.
Result<std::filesystem::path> resolve_base_folder(BaseFolder folder, std::string_view identifier);

// The scope variable "$APPDATA" and its siblings.
std::optional<BaseFolder> base_folder_of_variable(std::string_view variable);

}  // namespace fw
