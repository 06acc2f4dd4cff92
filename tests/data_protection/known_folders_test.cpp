// The local application data folder from the environment.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "credentials/test_home.h"
#include "platform/known_folders.h"

namespace platform {
namespace {

// Each row sets or clears the two variables, calls local_app_data_folder() and compares one
// string, so a path and an error share the `expected` column.
TEST(KnownFolders, LocalAppDataFollowsTheXdgRules) {
  struct Case {
    const char* what;
    // nullopt means the variable is unset and "" means it is set but empty. The rows keep the two
    // apart because both must fall through to HOME.
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::string expected;  // the folder, or the error text
  };
  // Relative and empty HOME values must end in this same error as a missing one.
  const std::string not_found = "The system cannot find the path specified. (os error 3)";
  const std::vector<Case> cases = {
      {"XDG_DATA_HOME wins", "/data/alice", "/home/alice", "/data/alice"},
      {"HOME when XDG_DATA_HOME is unset", std::nullopt, "/home/alice", "/home/alice/.local/share"},
      {"HOME when XDG_DATA_HOME is empty", "", "/home/alice", "/home/alice/.local/share"},
      {"a relative XDG_DATA_HOME is ignored", "relative/data", "/home/alice",
       "/home/alice/.local/share"},
      {"neither set", std::nullopt, std::nullopt, not_found},
      {"only a relative XDG_DATA_HOME", "relative/data", std::nullopt, not_found},
      {"a relative HOME", std::nullopt, "home/alice", not_found},
      {"an empty HOME", std::nullopt, "", not_found},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each row, so no row relies on what an earlier one set.
    testing_support::ScopedEnvironment environment;
    if (c.xdg_data_home) {
      environment.set("XDG_DATA_HOME", *c.xdg_data_home);
    } else {
      environment.unset("XDG_DATA_HOME");
    }
    if (c.home) {
      environment.set("HOME", *c.home);
    } else {
      environment.unset("HOME");
    }
    auto folder = local_app_data_folder();
    // On failure the error text takes the folder's place, so a wrong outcome of either kind shows
    // up in the mismatch.
    EXPECT_EQ(folder ? folder.value().string() : folder.error(), c.expected);
  }
}

}  // namespace
}  // namespace platform
