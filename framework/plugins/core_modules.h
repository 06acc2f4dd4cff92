// The framework's own modules, which the page addresses like plugins
// ("plugin:path|join"): path, event, window, app and resources, plus the
// core identifiers that have no meaning here and answer "not supported".
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "framework/app.h"

namespace fw {

inline constexpr const char* kFrameworkVersion = "1.0.0";

// All of them, in a fixed order; build_app appends them after the
// application's plugins.
std::vector<std::unique_ptr<Plugin>> make_core_modules();

std::unique_ptr<Plugin> make_path_module();
std::unique_ptr<Plugin> make_event_module();
std::unique_ptr<Plugin> make_window_module();
std::unique_ptr<Plugin> make_app_module();
std::unique_ptr<Plugin> make_resources_module();

// The answer of a granted command that has no meaning on this platform.
Error not_supported(std::string_view module, std::string_view command);

}  // namespace fw
