// Splits a Windows command line into its arguments the way the system does
// (CommandLineToArgvW): the program name ends at its closing quote or the
// first blank; later arguments follow the quote and backslash rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::vector<std::string> split_windows_command_line(std::string_view command_line);

}  // namespace platform
