// Fixtures for the deep-link suites: a throw-away home (HOME and the XDG
// folders) for one test, and a headless application with the deep-link plugin
// configured as the program's, optionally with the start-up hook's link steps.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/plugins/deep_link.h"
#include "support/headless_backend.h"

namespace deep_link_test {

namespace fs = std::filesystem;

class TempHome {
 public:
  TempHome() {
    std::string pattern = (fs::temp_directory_path() / "talvexia-links-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
    setenv("XDG_DATA_HOME", data_home().c_str(), 1);
  }
  ~TempHome() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  fs::path root() const { return root_; }
  fs::path config_home() const { return root_ / "config"; }
  fs::path data_home() const { return root_ / "data"; }

 private:
  static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The program's context for the deep-link plugin; `get_current` granted to "main".
inline fw::AppContext link_context(bool with_main_window = true) {
  auto context = testing_support::TestApp::default_context();
  if (!with_main_window) context.windows.clear();
  context.plugin_settings =
      fw::Json::parse(R"({"deep-link": {"desktop": {"schemes": ["brisqueltane"]}}})");
  context.capabilities.windows = {fw::LabelPattern{"main"}};
  context.capabilities.granted_commands = {"plugin:deep-link|get_current"};
  return context;
}

inline fw::AppBuilder builder_with_links(std::vector<std::string> own_arguments = {
                                             "/opt/talvexia/talvexia"}) {
  fw::AppBuilder builder;
  fw::register_plugin(builder, fw::make_deep_link_plugin(std::move(own_arguments)));
  return builder;
}

}  // namespace deep_link_test
