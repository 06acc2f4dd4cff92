// This process's own launch: its arguments as the system holds them (the
// executable path first) and its working folder, for the plugins that act on them.
#pragma once

#include <string>
#include <vector>

namespace fw {

// From /proc/self/cmdline, byte for byte; empty when it cannot be read.
std::vector<std::string> own_launch_arguments();

// The working folder's path; empty when it cannot be determined.
std::string own_working_folder();

}  // namespace fw
