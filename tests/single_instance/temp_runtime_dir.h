// A private XDG_RUNTIME_DIR for one test (0700, removed afterwards), so that
// lock and socket never meet another test's or a real instance's.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace single_instance_test {

class TempRuntimeDir {
 public:
  TempRuntimeDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvexia-si-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();  // mkdtemp makes it 0700
    path_ = pattern;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~TempRuntimeDir() {
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempRuntimeDir(const TempRuntimeDir&) = delete;
  TempRuntimeDir& operator=(const TempRuntimeDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> saved_;
};

}  // namespace single_instance_test
