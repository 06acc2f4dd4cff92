// On Linux the application folders are the XDG base folders with the
// identifier below them; Linux has no roaming data, so AppLocalData is
// AppData, and the log folder is "logs" inside the data folder.
#include "framework/base_folders.h"

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "framework/paths.h"
#include "platform/xdg_folders.h"

namespace fw {
namespace {

// One table serves three searches: name to folder, folder to name for error text, and number to
// folder through the enum's own values. The order of rows does not matter, but a folder without a
// row here is unknown to pages both by name and by number.
constexpr std::array<std::pair<std::string_view, BaseFolder>, 13> kNames{{
    {"AppConfig", BaseFolder::AppConfig},
    {"AppData", BaseFolder::AppData},
    {"AppLocalData", BaseFolder::AppLocalData},
    {"AppCache", BaseFolder::AppCache},
    {"AppLog", BaseFolder::AppLog},
    {"Config", BaseFolder::Config},
    {"Data", BaseFolder::Data},
    {"LocalData", BaseFolder::LocalData},
    {"Cache", BaseFolder::Cache},
    {"Home", BaseFolder::Home},
    {"Temp", BaseFolder::Temp},
    {"Resource", BaseFolder::Resource},
    {"Runtime", BaseFolder::Runtime},
}};

// Only the application's own folders have a variable. The dollar sign is part of the text that is
// compared.
constexpr std::array<std::pair<std::string_view, BaseFolder>, 5> kVariables{{
    {"$APPCONFIG", BaseFolder::AppConfig},
    {"$APPDATA", BaseFolder::AppData},
    {"$APPLOCALDATA", BaseFolder::AppLocalData},
    {"$APPCACHE", BaseFolder::AppCache},
    {"$APPLOG", BaseFolder::AppLog},
}};

std::string_view name_of(BaseFolder folder) {
  for (const auto& [name, value] : kNames)
    if (value == folder) return name;
  return "unknown";
}

// `variable` is used only in the error text, so it must name the environment variable that belongs
// to `which`.
Result<std::filesystem::path> xdg_folder(BaseFolder folder, platform::XdgFolder which,
                                         const char* variable) {
  if (auto found = platform::xdg_folder(which)) return *found;
  return make_error("cannot resolve the " + std::string(name_of(folder)) + " folder: neither " +
                    variable + " nor HOME is set to an absolute path");
}

Result<std::filesystem::path> below(Result<std::filesystem::path> base,
                                    std::string_view identifier) {
  // A failed lookup passes through with its message unchanged. The identifier must be a relative
  // path, because std::filesystem's `/` drops the left side when the right side is absolute.
  if (!base) return base;
  return base.value() / std::string(identifier);
}

}  // namespace

Result<BaseFolder> parse_base_folder(const Json& value) {
  // Only JSON integers count as numbers: 2 gives AppData, while 2.0 is refused, and the string "2"
  // is compared with the names and matches none.
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    for (const auto& entry : kNames)
      if (static_cast<std::int64_t>(entry.second) == number) return entry.second;
  } else if (value.is_string()) {
    auto text = value.get<std::string>();
    for (const auto& [name, folder] : kNames)
      if (name == text) return folder;
  }
  return make_error("unknown base folder " + value.dump());
}

Result<std::filesystem::path> resolve_base_folder(BaseFolder folder, std::string_view identifier) {
  switch (folder) {
    case BaseFolder::AppConfig:
      // The lookup is made as Config, not AppConfig, so a failure here is reported as the Config
      // folder, the one that could not be found.
      return below(xdg_folder(BaseFolder::Config, platform::XdgFolder::config, "XDG_CONFIG_HOME"), identifier);
    case BaseFolder::AppData:
    case BaseFolder::AppLocalData:
      return below(xdg_folder(BaseFolder::Data, platform::XdgFolder::data, "XDG_DATA_HOME"), identifier);
    case BaseFolder::AppCache:
      return below(xdg_folder(BaseFolder::Cache, platform::XdgFolder::cache, "XDG_CACHE_HOME"), identifier);
    case BaseFolder::AppLog: {
      // With /home/u/.local/share as the data folder and org.example.app as the identifier, this
      // gives /home/u/.local/share/org.example.app/logs.
      auto data = resolve_base_folder(BaseFolder::AppData, identifier);
      if (!data) return data;
      return data.value() / "logs";
    }
    case BaseFolder::Config:
      return xdg_folder(folder, platform::XdgFolder::config, "XDG_CONFIG_HOME");
    case BaseFolder::Data:
    case BaseFolder::LocalData:
      return xdg_folder(folder, platform::XdgFolder::data, "XDG_DATA_HOME");
    case BaseFolder::Cache:
      return xdg_folder(folder, platform::XdgFolder::cache, "XDG_CACHE_HOME");
    case BaseFolder::Home:
      if (auto home = platform::home_folder()) return *home;
      return make_error("cannot resolve the Home folder: HOME is not set to an absolute path");
    case BaseFolder::Temp:
      // An unset, empty or relative TMPDIR falls back to /tmp, so this case never returns an
      // error. The normalising works on the text alone: "/var/./tmp" becomes "/var/tmp" without a
      // look at the disk.
      if (const char* temp = std::getenv("TMPDIR"); temp != nullptr && temp[0] == '/') {
        return std::filesystem::path(temp).lexically_normal();
      }
      return std::filesystem::path("/tmp");
    case BaseFolder::Resource:
      return resource_folder();
    case BaseFolder::Runtime:
      if (auto runtime = platform::xdg_folder(platform::XdgFolder::runtime)) return *runtime;
      return make_error(
          "cannot resolve the Runtime folder: XDG_RUNTIME_DIR is not set to an absolute path");
  }
  // Reached only by a value that is none of the enumerators, such as one cast from a stray number.
  return make_error("unknown base folder");
}

std::optional<BaseFolder> base_folder_of_variable(std::string_view variable) {
  for (const auto& [name, folder] : kVariables)
    if (name == variable) return folder;
  return std::nullopt;
}

}  // namespace fw
