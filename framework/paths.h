// Paths of the running program: the executable, its resource folder, and the
// conversions the application uses to put paths into texts.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace fw {

// The running executable's absolute path.
Result<std::filesystem::path> current_exe_path();

// Folder holding the resources shipped beside the executable (sounds/, ...).
Result<std::filesystem::path> resource_folder();

// The path as UTF-8 text (lossless on Linux, where paths are bytes).
std::string path_to_text(const std::filesystem::path& path);

std::filesystem::path join_path(const std::filesystem::path& base, const std::filesystem::path& part);

// Every occurrence of `from` in `text` replaced by `to`.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// One diagnostic line on standard output, flushed.
void print_line(std::string_view line);

}  // namespace fw
