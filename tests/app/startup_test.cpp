// The real program under a virtual display: one window, 400 x 500, titled
// "Talvexia", showing the page from the embedded table; a failing context
// ends the process with 101 before any window exists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::run_shell;
using testing_support::wait_until;

class AppStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    home_ = std::filesystem::temp_directory_path() / ("talvexia-app-" + std::to_string(getpid()));
    std::filesystem::create_directories(home_ / "runtime");
    std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
    exe_ = std::string(std::getenv("TALVEXIA_BINARY_DIR")) + "/talvexia";
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::map<std::string, std::string> env() const {
    return {{"HOME", home_.string()},
            {"XDG_CONFIG_HOME", (home_ / "config").string()},
            {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_CACHE_HOME", (home_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (home_ / "runtime").string()},
            {"NO_AT_BRIDGE", "1"}};
  }

  static std::vector<std::string> visible_windows_of(pid_t pid) {
    auto out = run_shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
    std::vector<std::string> ids;
    std::stringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) ids.push_back(line);
    return ids;
  }

  std::filesystem::path home_;
  std::string exe_;
};

TEST_F(AppStartup, ShowsOneWindowWithThePageAndEndsCleanly) {
  ChildProcess app({exe_}, env());
  std::vector<std::string> windows;
  ASSERT_TRUE(wait_until([&] { return !(windows = visible_windows_of(app.pid())).empty(); }, 30s))
      << app.output();
  ASSERT_EQ(windows.size(), 1u);
  const std::string& id = windows[0];

  EXPECT_EQ(run_shell("xdotool getwindowname " + id), "Talvexia\n");
  auto info = run_shell("xwininfo -id " + id);
  EXPECT_NE(info.find("Width: 400"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 500"), std::string::npos) << info;

  // The page draws the lockup in the theme's primary colour: once its pixels
  // show, the shell, styles and image all came from the embedded table.
  const auto shot = home_ / "shot.png";
  bool rendered = wait_until(
      [&] {
        run_shell("import -window " + id + " " + shot.string() + " 2>/dev/null");
        auto histogram = run_shell("convert " + shot.string() + " -format %c histogram:info:- 2>/dev/null");
        return histogram.find("#2F8D6A") != std::string::npos;
      },
      30s);
  EXPECT_TRUE(rendered) << app.output();

  app.terminate();
  auto code = app.wait_for_exit(10s);
  ASSERT_TRUE(code.has_value()) << "the app did not end when asked";
  EXPECT_EQ(*code, 0) << app.output();
}

TEST_F(AppStartup, AFailingContextEndsWith101AndNoWindow) {
  auto environment = env();
  environment["TALVEXIA_TEST_FAIL_CONTEXT"] = "1";
  ChildProcess app({exe_}, environment);
  auto code = app.wait_for_exit(20s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 101);
  EXPECT_NE(app.output().find("the generated context panicked during creation"), std::string::npos) << app.output();
  // No web view was ever made: it would have created its data folder.
  EXPECT_FALSE(std::filesystem::exists(home_ / "data" / "ai.talvexia.windows")) << app.output();
}

}  // namespace
