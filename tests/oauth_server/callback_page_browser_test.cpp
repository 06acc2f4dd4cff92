// The result page's script in headless Chromium, served by the real listener.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "listener_fixture.h"

namespace talvexia {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The driver reports what the page shows, and these four strings must match it character for
// character. callback_page_test.cpp looks for the same wording in the template, so a change of
// text in the page has to be made in both tests.
constexpr const char* kSuccessHeading = "You're signed in";
constexpr const char* kSuccessText =
    "Return to the Talvexia app to continue. You can close this tab.";
constexpr const char* kFailureHeading = "Sign-in didn't complete";
constexpr const char* kFailureText =
    "Return to the Talvexia app and try again, or sign in with your email code instead.";

const fs::path kDriver = fs::path(OAUTH_TEST_SOURCE_DIR) / "browser" / "drive_page.mjs";

// Why the browser cannot be driven here, or nothing.
std::optional<std::string> browser_missing() {
  // The checks run in order and the first gap is the one reported, so a machine may need a second
  // run to learn of the next.
  if (!fs::exists(kDriver.parent_path() / "node_modules" / "playwright-core")) {
    return "playwright-core is not installed in tests/oauth_server/browser (run "
           "tools/setup/setup.sh)";
  }
  // A set CHROMIUM_PATH stands in for the fixed location; its value is not looked at here.
  if (!fs::exists("/usr/bin/chromium") && !std::getenv("CHROMIUM_PATH"))
    return "chromium is not installed";
  // The shell returns 0 just when node was found and ran; its output is thrown away so that it
  // does not mix with the test log.
  if (std::system("node --version > /dev/null 2>&1") != 0) return "node is not installed";
  return std::nullopt;
}

// Runs the driver on one address and reads its report.
fw::Json drive(const std::string& url, const std::string& forward = "listener") {
  // The process id keeps test processes running in parallel from overwriting each other's
  // scenario. Within one process the calls follow one another, so the name can be used again.
  const fs::path scenario =
      fs::temp_directory_path() / ("oauth-page-" + std::to_string(::getpid()) + ".json");
  {
    // The enclosing block closes the stream, and so flushes it, before node is started to read the
    // file.
    std::ofstream out(scenario);
    out << fw::Json{{"url", url}, {"forward", forward}}.dump();
  }
  // The address travels in the file and not on the command line, where its & and # would mean
  // something to the shell.
  const std::string command = "node '" + kDriver.string() + "' '" + scenario.string() + "'";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    // A short read does not end the loop; it runs until the driver closes its output. If popen
    // fails, output stays empty and the parse below turns that into a test failure.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
      output.append(chunk, n);
    ::pclose(pipe);
  }
  fs::remove(scenario);
  const auto parsed = fw::Json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) ADD_FAILURE() << "the driver reported no result: " << output;
  return parsed;
}

// Skipping in SetUp keeps the test body from running, so a machine without the browser tools shows
// skipped tests, not failed ones.
class ResultPageInBrowser : public oauth_test::CallbackListenerTest {
 protected:
  void SetUp() override {
    if (auto missing = browser_missing()) GTEST_SKIP() << *missing;
  }

  std::string address(std::uint16_t port, const std::string& target) const {
    return "http://localhost:" + std::to_string(port) + target;
  }

  // The fallback values match no expected result: -1 is never a wanted count and "" is never a
  // wanted text. A field the driver left out therefore fails the check.
  static void expect_outcome_shown(const fw::Json& report, bool success) {
    EXPECT_EQ(report.value("heading", ""), success ? kSuccessHeading : kFailureHeading);
    EXPECT_EQ(report.value("text", ""), success ? kSuccessText : kFailureText);
    // One close request, 1,500 ms after the outcome.
    EXPECT_EQ(report.value("closeCallsBefore", -1), 0);
    EXPECT_EQ(report.value("closeCallsAt", -1), 1);
    EXPECT_EQ(report.value("closeCallsAfter", -1), 1);
  }
};

// Here the provider's reply is already in the first request, so the listener completes from it and
// the page has nothing to forward: one request in all.
TEST_F(ResultPageInBrowser, WithAQueryItScrubsTheAddressAndShowsTheOutcome) {
  struct Case {
    std::string target;
    bool success;
  };
  const std::vector<Case> cases = {
      {"/callback?code=c0de&state=s1", true},
      {"/callback?error=access_denied&state=s1", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].target);
    auto run = run_listener_directly();
    // events_ keeps the ready events of every run in this test, so run i must read event i; index
    // 0 would give the first run's port again. The call also waits until the listener is up.
    const auto port = events_.port(i);
    const auto report = drive(address(port, cases[i].target));
    expect_outcome_shown(report, cases[i].success);
    EXPECT_EQ(report.value("addressAtLoad", ""), "/callback");
    EXPECT_EQ(report.value("address", ""), "/callback");
    EXPECT_EQ(report["requests"], fw::Json::array({cases[i].target}));
    const auto outcome = run.outcome();
    ASSERT_TRUE(outcome.has_value() && outcome->ok());
    EXPECT_EQ(outcome->value(), address(port, cases[i].target));
  }
}

// A browser does not send the fragment to the server. The first request is therefore a bare
// /callback, and the script repeats the fragment as a query: "#error=access_denied&state=s1"
// arrives as "/callback?error=access_denied&state=s1", which is what completes the listener.
TEST_F(ResultPageInBrowser, WithAFragmentItForwardsItOnceAndTheListenerCompletes) {
  struct Case {
    std::string fragment;
    bool success;
  };
  const std::vector<Case> cases = {
      {"access_token=eyJ.t0k.en&token_type=Bearer&expires_in=3600&state=s1", true},
      {"error=access_denied&state=s1", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].fragment);
    auto run = run_listener_directly();
    const auto port = events_.port(i);
    const auto report = drive(address(port, "/callback#" + cases[i].fragment));
    expect_outcome_shown(report, cases[i].success);
    // Scrubbed before anything else happened.
    EXPECT_EQ(report.value("addressAtLoad", ""), "/callback");
    EXPECT_EQ(report.value("address", ""), "/callback");
    EXPECT_EQ(report["requests"], fw::Json::array({"/callback", "/callback?" + cases[i].fragment}));
    const auto outcome = run.outcome();
    ASSERT_TRUE(outcome.has_value() && outcome->ok());
    EXPECT_EQ(outcome->value(), address(port, "/callback?" + cases[i].fragment));
  }
}

// Both targets produce the same request, because the bare "#" stays in the browser, yet the shown
// address keeps it.
TEST_F(ResultPageInBrowser, WithoutAFragmentItFailsAtOnceAndSendsNothing) {
  const std::vector<std::string> targets = {"/callback/extra", "/callback/extra#"};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(targets[i]);
    auto run = run_listener_directly();
    const auto port = events_.port(i);
    const auto report = drive(address(port, targets[i]));
    expect_outcome_shown(report, false);
    EXPECT_EQ(report.value("address", ""), targets[i]) << "the address is left as it was";
    EXPECT_EQ(report["requests"], fw::Json::array({"/callback/extra"}));
    run.end_by_time_limit();  // nothing completed it
  }
}

// With "not-found" the page still follows the fragment: access_token shows success and error shows
// failure. With "network-error" even an access_token ends in failure.
TEST_F(ResultPageInBrowser, TheForwardedRequestsAnswerDoesNotDecideTheOutcome) {
  struct Case {
    const char* forward;
    std::string fragment;
    bool success;
  };
  const std::vector<Case> cases = {
      {"not-found", "access_token=t0k&state=s1", true},
      {"not-found", "error=access_denied&state=s1", false},
      {"network-error", "access_token=t0k&state=s1", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].forward) + " " + cases[i].fragment);
    auto run = run_listener_directly();
    const auto port = events_.port(i);
    const auto report = drive(address(port, "/callback#" + cases[i].fragment), cases[i].forward);
    expect_outcome_shown(report, cases[i].success);
    EXPECT_EQ(report.value("address", ""), "/callback");
    run.end_by_time_limit();  // the forward never reached it
  }
}

}  // namespace
}  // namespace talvexia
