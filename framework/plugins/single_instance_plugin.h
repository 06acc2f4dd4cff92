// The "single-instance" plugin's set-up choices. The first launch of the user
// holds the instance lock and listens; a later one hands its working folder and
// arguments over and ends there, before any window or tray icon exists.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/plugins/plugins.h"
#include "platform/single_instance.h"

namespace fw {

struct SingleInstanceOptions {
  platform::single_instance::HandOverOptions hand_over;
  platform::single_instance::ListenerOptions listener;
  // Ends a launch that has handed over; the default flushes and ends the process.
  std::function<void(int)> exit_process;
  // What a later launch hands over; by default this process's own.
  std::optional<std::vector<std::string>> arguments;
  std::optional<std::string> working_folder;
};

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback on_second_instance,
                                                    SingleInstanceOptions options);

}  // namespace fw
