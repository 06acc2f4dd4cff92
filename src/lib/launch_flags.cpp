#include "lib/launch_flags.h"

#include <algorithm>

namespace talvexia {

fw::Result<LaunchFlags> read_launch_flags(const std::vector<std::string>& arguments,
                                          bool automation_built_in) {
  LaunchFlags flags;
  if (arguments.size() > 1)
    flags.automation =
        std::find(arguments.begin() + 1, arguments.end(), kAutomationFlag) != arguments.end();
  if (flags.automation && !automation_built_in)
    return fw::make_error(std::string(kAutomationFlag) + " is not available in this build");
  return flags;
}

}  // namespace talvexia
