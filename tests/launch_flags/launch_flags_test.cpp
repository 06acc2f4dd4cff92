// "--automation" is read only after the executable's own path, and a build
// without automation refuses it with the line the program prints.
#include <gtest/gtest.h>

#include "lib/launch_flags.h"

namespace {

using talvexia::read_launch_flags;

TEST(LaunchFlags, AutomationOnlyWhereBuiltIn) {
  struct Case {
    std::vector<std::string> arguments;
    bool built_in;
    bool automation;
  };
  const Case cases[] = {
      {{"/opt/talvexia"}, true, false},
      {{"/opt/talvexia", "--automation"}, true, true},
      {{"/opt/talvexia", "brisqueltane://x", "--automation"}, true, true},
      {{"--automation"}, false, false},  // the executable's own path is no flag
      {{"/opt/talvexia", "--automation=1"}, false, false},
      {{"/opt/talvexia"}, false, false},
  };
  for (const auto& c : cases) {
    auto flags = read_launch_flags(c.arguments, c.built_in);
    ASSERT_TRUE(flags.ok()) << c.arguments.back() << ": " << flags.error();
    EXPECT_EQ(flags.value().automation, c.automation) << c.arguments.back();
  }
}

TEST(LaunchFlags, ABuildWithoutAutomationRefusesTheFlag) {
  auto flags = read_launch_flags({"/opt/talvexia", "--automation"}, false);
  ASSERT_FALSE(flags.ok());
  EXPECT_EQ(flags.error(), "--automation is not available in this build");
}

}  // namespace
