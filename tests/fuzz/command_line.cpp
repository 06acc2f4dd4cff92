// A launch's command line as a registered link handler receives it: the
// Windows rules split it, then the launch flags and the link argument are read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/plugins/link_url.h"
#include "lib/launch_flags.h"
#include "platform/linux/windows_command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto arguments = platform::split_windows_command_line(line);
  std::size_t total = 0;
  for (const auto& argument : arguments) total += argument.size();
  // Splitting only drops quotes, blanks and backslashes: nothing is made up.
  if (total > line.size()) std::abort();

  for (bool built_in : {true, false}) {
    const auto flags = talvexia::read_launch_flags(arguments, built_in);
    if (built_in && (!flags || (flags.value().automation && arguments.size() < 2))) std::abort();
  }
  for (std::size_t i = 1; i < arguments.size(); ++i) (void)fw::parse_link_url(arguments[i]);
  return 0;
}
