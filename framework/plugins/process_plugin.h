// The "process" plugin: `exit` ends the event loop with the page's code;
// `restart` replaces this process, in place, by a fresh start of the same
// program with the same arguments.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"

namespace fw {

struct RelaunchCommand {
  std::string executable;
  std::vector<std::string> arguments;  // the first is the program's own name, as it was started
};

// This process's command line (/proc/self/cmdline) and executable
// (/proc/self/exe; when that file has been replaced, the new file at its path).
Result<RelaunchCommand> own_relaunch_command();

}  // namespace fw
