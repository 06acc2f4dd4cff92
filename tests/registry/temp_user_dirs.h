// Test support for the registry stand-in: a throw-away home with its own XDG
// folders for one test, reading values and desktop entries back, running a
// body in a child process, and counting this process's open descriptors.
#pragma once

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "platform/registry.h"
#include "support/temp_home.h"

namespace registry_test {

namespace fs = std::filesystem;

inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The shared throw-away home, and where the registry keeps its files in it.
// PATH comes back afterwards too: tests change it.
class TempUserDirs {
 public:
  TempUserDirs() { home_.environment().keep("PATH"); }

  fs::path home() const { return home_.root(); }
  fs::path config_home() const { return home_.config_home(); }
  fs::path data_home() const { return home_.data_home(); }
  fs::path hive_folder() const { return config_home() / "talvexia" / "registry"; }
  fs::path hive_file() const { return hive_folder() / "HKCU.json"; }
  fs::path autostart_entry(const std::string& name) const {
    return config_home() / "autostart" / (name + ".desktop");
  }

 private:
  testing_support::TempHome home_;
};

struct StoredValue {
  std::uint32_t type = 0;
  std::vector<std::byte> data;
};

// The value read whole through a fresh key, or the failure code.
inline std::pair<std::uint32_t, StoredValue> read_value(const std::string& subkey, const std::string& name) {
  platform::RegKey key;
  if (auto status = platform::reg_open_key(subkey, platform::KEY_READ, key); status != platform::ERROR_SUCCESS) {
    return {status, {}};
  }
  std::vector<std::byte> buffer;
  platform::RegValueInfo info;
  auto status = platform::reg_query_value(key, name, buffer, info);
  if (status == platform::ERROR_MORE_DATA) {
    buffer.resize(info.size);
    status = platform::reg_query_value(key, name, buffer, info);
  }
  buffer.resize(info.size);
  return {status, StoredValue{info.type, std::move(buffer)}};
}

inline std::uint32_t write_value(const std::string& subkey, const std::string& name, std::uint32_t type,
                                 const std::vector<std::byte>& data) {
  platform::RegKey key;
  if (auto status = platform::reg_create_key(subkey, platform::KEY_WRITE, key); status != platform::ERROR_SUCCESS) {
    return status;
  }
  return platform::reg_set_value(key, name, type, data);
}

inline std::vector<std::byte> bytes_of(std::string_view text) {
  std::vector<std::byte> out;
  for (const char c : text) out.push_back(static_cast<std::byte>(c));
  return out;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, std::string_view contents) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// One key of a desktop entry's main group, general escapes undone; nothing
// when the file or the key is missing.
inline std::optional<std::string> desktop_entry_string(const fs::path& file, const char* key) {
  GKeyFile* entry = g_key_file_new();
  std::optional<std::string> result;
  if (g_key_file_load_from_file(entry, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* value = g_key_file_get_string(entry, G_KEY_FILE_DESKTOP_GROUP, key, nullptr)) {
      result = value;
      g_free(value);
    }
  }
  g_key_file_free(entry);
  return result;
}

// The Exec line of a desktop entry as the launcher turns it into arguments:
// quoting undone first, then "%%" read as a literal '%'. Field codes such as
// %u stay as they are.
inline std::optional<std::vector<std::string>> exec_arguments(const fs::path& file) {
  const auto exec = desktop_entry_string(file, G_KEY_FILE_DESKTOP_KEY_EXEC);
  if (!exec) return std::nullopt;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(exec->c_str(), nullptr, &argv, nullptr)) return std::vector<std::string>{"<unparsable>"};
  std::vector<std::string> args;
  for (gchar** arg = argv; *arg; ++arg) {
    std::string text;
    for (const char* p = *arg; *p; ++p) {
      text.push_back(*p);
      if (p[0] == '%' && p[1] == '%') ++p;
    }
    args.push_back(std::move(text));
  }
  g_strfreev(argv);
  return args;
}

// Runs `body` in a forked child and gives its exit code (-1 when it died of a
// signal). The child leaves with _exit, so the test runner's state is untouched.
inline int run_in_child(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace registry_test
