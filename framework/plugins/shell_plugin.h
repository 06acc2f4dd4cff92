// The "shell" plugin's default address check and its set-up choices: with
// `open` on, mail, telephone, http and https addresses that pass the check go
// to the desktop's default handler (GIO); everything else is refused.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace fw {

// "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+" with \w as [A-Za-z0-9_] and "."
// as any character but a line feed.
bool passes_default_open_check(std::string_view address);

struct ShellOptions {
  // Opens an address that passed the check; by default GIO's handler for its scheme.
  std::function<Result<void>(const std::string& address)> launch;
};

std::unique_ptr<Plugin> make_shell_plugin(ShellOptions options);

}  // namespace fw
