// on_second_instance: a later launch handed over its arguments and working
// folder; the running instance comes forward and takes the link.
#pragma once

#include <string>
#include <vector>

#include "framework/app_ref.h"

namespace talvexia {
void on_second_instance(const fw::AppRef& app, std::vector<std::string> args, std::string cwd);
}
