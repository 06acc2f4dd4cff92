// The desktop side of the registry stand-in: what Windows reads from the
// registry becomes freedesktop files here. A text value of the Run key is an
// XDG autostart entry "<value name>.desktop"; a URL scheme's open command is a
// URL-handler entry in the user's applications folder, made the default for
// x-scheme-handler/<scheme> in mimeapps.list. No desktop tools are needed.
#pragma once

#include <string>
#include <vector>

namespace platform::desktop {

// A text value of the current user's Run key; `program` is its text, the path
// of the program to start.
struct AutostartEntry {
  std::string name;
  std::string program;
};

// A URL scheme registered under Software\Classes; `command` is its open
// command, a Windows command line in which the argument "%1" is the link.
struct UrlHandler {
  std::string scheme;
  std::string display_name;
  std::string command;
};

struct DesktopMirror {
  std::vector<AutostartEntry> autostart;
  std::vector<UrlHandler> url_handlers;
};

// Brings the user's desktop files in line with `now` and removes the entries
// of `before` that `now` no longer has (only files written here). Best effort:
// the registry stays the record, and an entry that cannot be written or has
// no desktop form (an empty command, control characters) is left out.
void update_desktop_files(const DesktopMirror& before, const DesktopMirror& now);

}  // namespace platform::desktop
