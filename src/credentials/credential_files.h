// The file operations of the credential store, with the Windows meaning its
// callers expect: errors as the system's description plus " (os error N)", and
// "read-only" as the file attribute, which on Linux is the owner's write bit.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace talvexia {

// Whether the path's attributes can be queried: true for anything that exists.
bool attributes_readable(const std::filesystem::path& path);

// Creates `folder` with its missing parents (mode 0700); one that exists by
// then is no error, a file in the way is.
fw::Result<void> create_folder_with_parents(const std::filesystem::path& folder);

// The whole content of `file`.
fw::Result<std::string> read_whole_file(const std::filesystem::path& file);

// Makes `file` hold `contents`, so that a reader sees the old content or the new,
// never a part: written aside, flushed to disk, then renamed over the old file.
// A read-only file is refused ("Access is denied.").
fw::Result<void> replace_file_contents(const std::filesystem::path& file,
                                       std::string_view contents);

// Removes `file`, read-only or not.
fw::Result<void> remove_file(const std::filesystem::path& file);

}  // namespace talvexia
