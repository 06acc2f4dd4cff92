// The real program under WebDriver: started with --automation and the
// inspector address, WebKitWebDriver attaches to it, finds it by its name and
// version and drives the main view with its page and bridge; closing that
// view from the session ends the program with code 0.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "framework/json.h"
#include "support/child_process.h"
#include "support/loopback_port.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::wait_until;

// Unwraps the "value" member in which WebDriver puts each result. A request that got no answer
// becomes an object with a "transport" key instead, so the session retry can go on and a failed
// check prints the reason.
fw::Json value_of(const httplib::Result& answer) {
  if (!answer) return fw::Json{{"transport", httplib::to_string(answer.error())}};
  return fw::Json::parse(answer->body, nullptr, false)["value"];
}

TEST(Automation, ADriverAttachesDrivesTheMainViewAndClosingItEndsTheApp) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
  if (access("/usr/bin/WebKitWebDriver", X_OK) != 0) GTEST_SKIP() << "needs webkit2gtk-driver";
  testing_support::TempFolder home;
  std::filesystem::create_directories(home.path() / "runtime");
  // The XDG rules want the runtime directory open to its owner alone, which is mode 0700.
  std::filesystem::permissions(home.path() / "runtime", std::filesystem::perms::owner_all);
  // Both ports are picked before anything starts, because the program and the driver must be given
  // the same inspector address.
  const int inspector_port = testing_support::unused_loopback_port();
  const int driver_port = testing_support::unused_loopback_port();
  const std::string inspector = "127.0.0.1:" + std::to_string(inspector_port);

  // Home and the XDG folders all point into the temporary folder, so the run neither reads nor
  // changes the settings of the user who starts it.
  ChildProcess app({std::string(std::getenv("TALVEXIA_BINARY_DIR")) + "/talvexia", "--automation"},
                   {{"HOME", home.path().string()},
                    {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                    {"XDG_DATA_HOME", (home.path() / "data").string()},
                    {"XDG_CACHE_HOME", (home.path() / "cache").string()},
                    {"XDG_RUNTIME_DIR", (home.path() / "runtime").string()},
                    {"NO_AT_BRIDGE", "1"},
                    {"WEBKIT_INSPECTOR_SERVER", inspector}});
  ChildProcess driver({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(driver_port),
                       "--target=" + inspector});

  httplib::Client client("127.0.0.1", driver_port);
  client.set_read_timeout(30, 0);
  // Any HTTP answer counts here, whatever its status: this only waits until the driver accepts
  // connections.
  ASSERT_TRUE(wait_until([&] { return static_cast<bool>(client.Get("/status")); }, 20s))
      << driver.output();

  const fw::Json capabilities = {
      {"capabilities", {{"alwaysMatch", {{"browserName", "talvexia"}}}}}};
  // The app's inspector server comes up with its web context: retry until it answers.
  fw::Json session;
  ASSERT_TRUE(wait_until(
      [&] {
        // Kept outside the lambda so that, on a timeout, the message below can print the last
        // answer received.
        session = value_of(client.Post("/session", capabilities.dump(), "application/json"));
        return session.contains("sessionId");
      },
      30s))
      << session.dump() << "\n"
      << app.output() << driver.output();
  EXPECT_EQ(session["capabilities"]["browserName"], "talvexia");
  EXPECT_EQ(session["capabilities"]["browserVersion"], "1.6.19");
  const std::string base = "/session/" + session["sessionId"].get<std::string>();

  EXPECT_EQ(value_of(client.Get(base + "/url")), "talvexia://localhost/index.html");
  // An async script gets its completion callback as the last argument; with "args" empty that is
  // arguments[0]. A rejected call is also passed to the callback, as "refused: ..." text, so the
  // comparison fails with the reason shown instead of the script waiting for its timeout.
  const fw::Json script = {
      {"script",
       "const done = arguments[0]; window.__TALVEXIA_INTERNALS__.invoke('plugin:app|version')"
       ".then(done, (e) => done('refused: ' + e));"},
      {"args", fw::Json::array()}};
  EXPECT_EQ(value_of(client.Post(base + "/execute/async", script.dump(), "application/json")),
            "1.6.19");

  // The answer is ignored, since the program's exit is what gets checked.
  client.Delete(base + "/window");
  auto code = app.wait_for_exit(15s);
  // Has to be an ASSERT: without an exit code, the dereference below would read an empty optional.
  ASSERT_TRUE(code.has_value()) << "the app kept running after its view was closed\n"
                                << app.output();
  EXPECT_EQ(*code, 0) << app.output();
}

}  // namespace
