// The framework's plugins, by the identifiers the page addresses them with.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"

namespace fw {

// Called on the event loop when a second launch hands over its arguments and working folder.
using SecondInstanceCallback =
    std::function<void(const AppRef& app, std::vector<std::string> args, std::string cwd)>;

std::unique_ptr<Plugin> make_notification_plugin();
std::unique_ptr<Plugin> make_shell_plugin();
std::unique_ptr<Plugin> make_updater_plugin();
std::unique_ptr<Plugin> make_process_plugin();
std::unique_ptr<Plugin> make_deep_link_plugin();
std::unique_ptr<Plugin> make_http_plugin();
std::unique_ptr<Plugin> make_fs_plugin();
std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback on_second_instance);

}  // namespace fw
