// A private XDG_RUNTIME_DIR for one test (0700, removed afterwards), so that
// lock and socket never meet another test's or a real instance's.
#pragma once

#include <filesystem>

#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace single_instance_test {

class TempRuntimeDir {
 public:
  TempRuntimeDir() { environment_.set("XDG_RUNTIME_DIR", folder_.path().string()); }

  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  testing_support::TempFolder folder_;  // made first, removed last
  testing_support::ScopedEnvironment environment_;
};

}  // namespace single_instance_test
