// A throw-away home for one test: a fresh folder that HOME and XDG_DATA_HOME
// point into, and a session bus address that leads nowhere, so the store runs
// against its key-file fallback and never touches the real user's keyring.
// Everything is put back and removed when the object goes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace talvexia::testing {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    if (saved_.count(name) != 0) return;
    const char* value = std::getenv(name.c_str());
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "talvexia-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TestHome {
 public:
  TestHome() {
    std::filesystem::create_directories(data_home());
    environment_.set("HOME", home().string());
    environment_.set("XDG_DATA_HOME", data_home().string());
    environment_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root() / "no-bus").string());
  }
  const std::filesystem::path& root() const { return folder_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path data_home() const { return home() / ".local" / "share"; }
  std::filesystem::path product_folder() const { return data_home() / "Talvexia"; }
  std::filesystem::path credentials_folder() const { return product_folder() / "credentials"; }
  std::filesystem::path credential_file(const std::string& key) const {
    return credentials_folder() / (key + ".enc");
  }
  std::filesystem::path key_file() const { return product_folder() / "Protect" / "master.key"; }
  ScopedEnvironment& environment() { return environment_; }

 private:
  TemporaryFolder folder_;
  ScopedEnvironment environment_;
};

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

inline unsigned permission_bits(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0xFFFF;
  return info.st_mode & 07777;
}

}  // namespace talvexia::testing
