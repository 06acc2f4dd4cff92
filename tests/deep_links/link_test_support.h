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
#include "support/temp_home.h"

namespace deep_link_test {

namespace fs = std::filesystem;

using TempHome = testing_support::TempHome;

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
