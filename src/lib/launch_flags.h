// The developer flags a launch may carry. "--automation" lets a WebDriver
// session drive the main window; it exists only in builds made for it.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace talvexia {

inline constexpr const char* kAutomationFlag = "--automation";

struct LaunchFlags {
  bool automation = false;
};

// `arguments` as the system holds them (the executable first). A build
// without automation refuses the flag with the line to print.
fw::Result<LaunchFlags> read_launch_flags(const std::vector<std::string>& arguments,
                                          bool automation_built_in);

}  // namespace talvexia
