#include "framework/paths.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/os_error.h"

namespace fw {

Result<std::filesystem::path> current_exe_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error(platform::os_error_text_from_errno(ec.value()));
  return path;
}

Result<std::filesystem::path> resource_folder() {
  auto exe = current_exe_path();
  if (!exe) return std::move(exe).take_error();
  return exe.value().parent_path();
}

std::string path_to_text(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path join_path(const std::filesystem::path& base, const std::filesystem::path& part) {
  return base / part;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos, std::string::npos);
  return out;
}

void print_line(std::string_view line) {
  // One write per line, so lines from different threads never run together.
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace fw
