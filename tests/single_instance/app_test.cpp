// The real program launched twice under a virtual display: the second launch
// hands its link to the first and ends with 0 before making any window; the
// first prints the hand-over and link lines (secrets held back), registers the
// scheme so that opening a link through the desktop reaches it too, and
// leaves no socket behind when it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::run_shell;
using testing_support::wait_until;

constexpr const char* kLink = "brisqueltane://callback?code=s3cret-code&state=xyz";

class TwoLaunches : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once and the test body is not run, so the folders and exe_
    // are left unset in that case.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    fs::create_directories(root_ / "runtime");
    // Mode 0700, with all other bits cleared. A runtime folder that others can enter makes the
    // instance choose a folder in /tmp instead, and the socket path checked below would then not
    // exist.
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    exe_ = TALVEXIA_EXECUTABLE;
  }

  // A user of its own per `who`; every launch shares the runtime folder.
  std::map<std::string, std::string> env(const std::string& who = "first") const {
    // Separate homes show which launch wrote what, while the shared runtime folder is where the
    // launches find each other.
    const fs::path home = root_ / who;
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
            {"NO_AT_BRIDGE", "1"}};
  }

  // An empty map stands for env(). The call returns once a window is visible or 30 s have passed;
  // a missing window is recorded as a failure, but the process is still returned so that the
  // caller can end it.
  std::unique_ptr<ChildProcess> start_first(std::map<std::string, std::string> environment = {}) {
    if (environment.empty()) environment = env();
    auto app = std::make_unique<ChildProcess>(std::vector<std::string>{exe_.string()}, environment);
    const bool shown = wait_until(
        [&] {
          // xdotool prints one id per visible window of this process, so any output at all means
          // that the window is up.
          return !run_shell("xdotool search --onlyvisible --pid " + std::to_string(app->pid()) +
                            " 2>/dev/null")
                      .empty();
        },
        30s);
    EXPECT_TRUE(shown) << app->output();
    return app;
  }

  // Polls, because the line comes from another process and may lag behind the event that caused
  // it. The match is on part of the output: a "\n" at the end of `line` also pins where the line
  // stops.
  static bool prints(const ChildProcess& app, const std::string& line) {
    return wait_until([&] { return app.output().find(line) != std::string::npos; }, 10s);
  }

  // A missing text gets a place past any real one: in "abc" it is 4, while a match starts at 3 at
  // the latest. As the left side of EXPECT_LT it therefore fails.
  static std::size_t position(const std::string& text, const std::string& line) {
    const auto at = text.find(line);
    return at == std::string::npos ? text.size() + 1 : at;
  }

  void end(ChildProcess& app) {
    app.terminate();
    EXPECT_TRUE(app.wait_for_exit(10s).has_value());
  }

  testing_support::TempFolder folder_;
  // Initialised from folder_, so it has to stay declared after it.
  const fs::path root_ = folder_.path();
  fs::path exe_;
};

TEST_F(TwoLaunches, TheSecondHandsItsLinkOverAndEndsWithoutAWindow) {
  auto first = start_first();
  ChildProcess second({exe_.string(), kLink}, env("second"));
  // Empty if the process is still running after 20 s, hence the check before the value is read.
  const auto code = second.wait_for_exit(20s);
  ASSERT_TRUE(code.has_value()) << "the second launch did not end";
  EXPECT_EQ(*code, 0) << second.output();
  // It never got as far as a web view (which makes its data folder) or the start-up hook.
  EXPECT_FALSE(fs::exists(root_ / "second" / "data" / "ai.talvexia.windows"));
  EXPECT_FALSE(fs::exists(root_ / "second" / "config" / "talvexia"));

  const std::string args_line = "[SingleInstance] Received args: [\"" + exe_.string() +
                                "\", \"brisqueltane://callback?<redacted>\"]";
  EXPECT_TRUE(prints(*first, args_line)) << first->output();
  EXPECT_TRUE(
      prints(*first, "[SingleInstance] Found deep link: brisqueltane://callback?<redacted>\n"))
      << first->output();
  // Looked for after both lines that carry the link have arrived, so a leak in either would
  // already be in the output.
  EXPECT_EQ(first->output().find("s3cret-code"), std::string::npos)
      << "a sign-in secret reached the output";
  end(*first);
}

TEST_F(TwoLaunches, ASecondLaunchWithoutArgumentsOnlyPrintsItsArguments) {
  auto first = start_first();
  ChildProcess second({exe_.string()}, env("second"));
  // An empty result does not equal 0, so a launch that hangs fails here as well.
  ASSERT_EQ(second.wait_for_exit(20s), 0) << second.output();
  EXPECT_TRUE(prints(*first, "[SingleInstance] Received args: [\"" + exe_.string() + "\"]\n"))
      << first->output();
  EXPECT_EQ(first->output().find("Found deep link"), std::string::npos);
  // The listener's line comes before the arguments line, which has been seen by now, so its
  // absence is settled.
  EXPECT_EQ(first->output().find("[DeepLink] Received deep link"), std::string::npos);
  end(*first);
}

TEST_F(TwoLaunches, AnInstanceThatEndsCleanlyLeavesNoSocketBehind) {
  auto first = start_first();
  const fs::path socket_file =
      root_ / "runtime" / "ai.talvexia.windows-sic" / "ai.talvexia.windows-siw";
  // The socket must be seen first; otherwise its absence at the end would prove nothing.
  ASSERT_TRUE(wait_until([&] { return fs::exists(socket_file); }, 10s));
  end(*first);
  EXPECT_FALSE(fs::exists(socket_file));
}

// From here on the start-up hook's deep-link steps are involved.

TEST_F(TwoLaunches, OneLinkIsAnnouncedByTheListenerFirstThenFoundInTheArguments) {
  auto first = start_first();
  EXPECT_TRUE(prints(*first, "[DeepLink] Successfully registered brisqueltane:// protocol\n"))
      << first->output();
  ChildProcess second({exe_.string(), kLink}, env("second"));
  ASSERT_EQ(second.wait_for_exit(20s), 0) << second.output();
  const std::string listener_line =
      "[DeepLink] Received deep link: \"[\\\"brisqueltane://callback?<redacted>\\\"]\"\n";
  const std::string found_line =
      "[SingleInstance] Found deep link: brisqueltane://callback?<redacted>\n";
  ASSERT_TRUE(prints(*first, found_line)) << first->output();
  // The last of the three lines has arrived, so one copy of the output holds them all and their
  // positions can be compared.
  const std::string output = first->output();
  EXPECT_LT(position(output, listener_line), position(output, "[SingleInstance] Received args: "))
      << output;
  EXPECT_LT(position(output, "[SingleInstance] Received args: "), position(output, found_line))
      << output;
  end(*first);
}

TEST_F(TwoLaunches, OpeningALinkThroughTheDesktopReachesTheRunningInstance) {
  auto first = start_first();
  ASSERT_TRUE(prints(*first, "[DeepLink] Successfully registered brisqueltane:// protocol\n"))
      << first->output();
  // The registration's desktop side names this very executable.
  const fs::path handler =
      root_ / "first" / "data" / "applications" / "talvexia.url.brisqueltane.desktop";
  std::ifstream entry(handler);
  std::stringstream text;
  text << entry.rdbuf();
  // If the file is missing, the text stays empty and this fails too.
  EXPECT_NE(text.str().find(exe_.string()), std::string::npos) << text.str();

  std::string command;
  // The first instance's own environment, so that the handler is looked up in the data folder it
  // was registered in. The quotes keep a value with blanks in one piece.
  for (const auto& [key, value] : env()) command += key + "='" + value + "' ";
  command += "gio open 'brisqueltane://callback?code=from-desktop' 2>&1";
  const std::string gio = run_shell(command);
  EXPECT_TRUE(
      prints(*first, "[SingleInstance] Found deep link: brisqueltane://callback?<redacted>\n"))
      << gio << first->output();
  end(*first);
}

TEST_F(TwoLaunches, ARegistrationThatFailsIsPrintedAndTheWindowStillShows) {
  auto environment = env();
  // The registry lives under the configuration folder: make that a file.
  fs::create_directories(root_ / "first");
  // The temporary stream closes at the end of the statement, so the file is in place before the
  // program starts.
  std::ofstream(root_ / "first" / "config") << "not a folder";
  // The wait for a visible window in here is the check that the failure does not stop the program.
  auto first = start_first(environment);
  EXPECT_TRUE(prints(*first, "[DeepLink] Failed to register protocol: ")) << first->output();
  EXPECT_EQ(first->output().find("Successfully registered"), std::string::npos);
  end(*first);
}

}  // namespace
