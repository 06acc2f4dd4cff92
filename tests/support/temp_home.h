// A throw-away home for one test: HOME and the XDG folders point into a fresh
// folder for the object's life, and the earlier values come back afterwards,
// so code that writes user settings never touches the real ones.
#pragma once

#include <filesystem>

#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace testing_support {

class TempHome {
 public:
  TempHome() {
    environment_.set("HOME", root().string());
    environment_.set("XDG_CONFIG_HOME", config_home().string());
    environment_.set("XDG_DATA_HOME", data_home().string());
    environment_.set("XDG_CACHE_HOME", cache_home().string());
    environment_.set("XDG_RUNTIME_DIR", runtime_dir().string());
    // The programs make the other folders as they need them; the runtime
    // folder must already exist, private to the user.
    std::filesystem::create_directories(runtime_dir());
    std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  // HOME itself.
  const std::filesystem::path& root() const { return folder_.path(); }
  std::filesystem::path config_home() const { return root() / "config"; }
  std::filesystem::path data_home() const { return root() / "data"; }
  std::filesystem::path cache_home() const { return root() / "cache"; }
  std::filesystem::path runtime_dir() const { return root() / "runtime"; }
  // For the test's own changes, put back with the rest.
  ScopedEnvironment& environment() { return environment_; }

 private:
  TempFolder folder_;  // made first, removed last
  ScopedEnvironment environment_;
};

}  // namespace testing_support
