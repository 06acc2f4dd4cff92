// File URLs for the toast's image: a local path made into a file: URL, with
// Windows paths (drive, UNC and their verbatim forms) following the URL
// standard's rules, and absolute POSIX paths encoded with the same byte set.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace talvexia {

// The toast layer's text for a path that cannot be a file URL.
inline constexpr std::string_view kPathNotAbsolute = "The given path is not absolute";

// C:\Users\A B\x#1.png -> file:///C:/Users/A%20B/x%231.png;
// \\server\share\x -> file://server/share/x. Relative, drive-relative and
// device paths, other verbatim forms, text that is not UTF-8 and servers that
// are not URL hosts fail with kPathNotAbsolute.
fw::Result<std::string> file_url_from_windows_path(std::string_view path);

// /home/a b/x.png -> file:///home/a%20b/x.png; anything not starting with "/"
// fails with kPathNotAbsolute.
fw::Result<std::string> file_url_from_posix_path(std::string_view path);

// The rule of the platform the program runs on.
fw::Result<std::string> file_url_from_native_path(std::string_view path);

}  // namespace talvexia
