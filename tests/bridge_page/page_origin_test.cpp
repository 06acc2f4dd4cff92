// The bridge belongs to the app's own pages, in a real web view: a page from
// a loopback server gets no bridge, no events and no answer even with the
// invoke key; links and new windows go to the desktop's handler (a recording
// stand-in) while the view stays on the app's page; a foreign page is never
// granted notifications, even with a notification service; and the inspector
// variables are cleared unless the build asks to honour them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "bridge_page/page_app.h"
#include "bridge_page/private_session_bus.h"
#include "bridge_page/watchdog.h"
#include "framework/app.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/shell_plugin.h"
#include "notification_plugin/fake_notification_service.h"
#include "support/child_process.h"
#include "support/loopback_port.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// Sets an app page against a local HTTP server that plays the outside world. A test first puts its
// routes on the server and its command handler on the builder, then calls run(), which fills the
// server's address into this page, loads it with the test's script and blocks until a handler
// exits the app with 0 or the watchdog ends the loop. A foreign page reports by HTTP POST to the
// server, the app's own page through a command. Route handlers run on the server's threads, so
// they reach the app through handle_.
constexpr const char* kPage = R"HTML(<!doctype html><html><head><meta charset="UTF-8">
<script type="module" src="/test.js"></script></head><body>
<a id="link" href="@ORIGIN@/clicked">out</a> <a id="blank" target="_blank" href="@ORIGIN@/blank">new</a>
</body></html>)HTML";

// A loopback HTTP server on a free port, serving on its own thread.
class LoopbackServer {
 public:
  // The port is bound here, before the thread starts, so origin() is valid as soon as the object
  // exists. server_ is declared ahead of port_ because bind() needs it constructed.
  LoopbackServer() : port_(bind(server_)) {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  httplib::Server& routes() { return server_; }
  // stop() waits for open connections: keep none alive, and drop idle ones
  // (WebKit may connect ahead of a link it then never loads) quickly.
  static int bind(httplib::Server& server) {
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);
    return server.bind_to_any_port("127.0.0.1");
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_;
  std::thread thread_;
};

// The search resumes after the inserted value, so a value containing the mark is not replaced
// again: with mark @K@ and value @K@1, x@K@y becomes x@K@1y and the search goes on at y. The mark
// must not be empty, or it would match forever.
std::string replaced(std::string text, const std::string& mark, const std::string& value) {
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
    text.replace(at, mark.size(), value);
  return text;
}

// One app with a page of its own and the shell plugin over a recording opener.
class PageOrigin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    fw::register_plugin(builder_,
                        fw::make_shell_plugin(fw::ShellOptions{[this](const std::string& address) {
                          std::lock_guard lock(opened_mutex_);
                          opened_.insert(address);
                          return fw::Result<void>{};
                        }}));
  }

  // Runs the app over the page and its script until a handler ends it.
  int run(const std::string& script) {
    // Held by the fixture, not by this call, because the context keeps a pointer to the table
    // inside.
    assets_ = std::make_unique<testing_support::MemoryAssets>(std::map<std::string, std::string>{
        {"/index.html", replaced(kPage, "@ORIGIN@", server_.origin())}, {"/test.js", script}});
    auto context = testing_support::one_window_context("ai.talvexia.page-origin-test", *assets_);
    context.plugin_settings = {{"shell", {{"open", true}}}};
    // Moves the builder away, so a test can call run() once, after its handlers are set.
    auto app = fw::build_app(std::move(builder_), std::move(context));
    if (!app) {
      ADD_FAILURE() << app.error();
      return -1;
    }
    // Set before the loop starts, so that a route handler called by the page finds the app.
    handle_ = app.value().handle();
    // Declared after app, so it is cancelled and joined before the app is destroyed; its exit code
    // 9 fails the tests' checks for 0.
    testing_support::Watchdog watchdog(handle_, 30s);
    const int code = fw::run_app_loop(app.value());
    handle_ = fw::AppRef();  // the server's handlers may still hold on; nothing else does
    return code;
  }

  // Takes the navigation guard away, to see what a foreign page itself would
  // get, and answers with the address of that page.
  void leave_guarded(fw::CommandCall& call) {
    WebKitWebView* view = testing_support::only_web_view();
    const guint decide_policy = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    // Matches by signal alone, so each pass disconnects one handler of decide-policy, whoever
    // connected it, until the search returns 0.
    while (gulong handler = g_signal_handler_find(view, G_SIGNAL_MATCH_ID, decide_policy, 0,
                                                  nullptr, nullptr, nullptr))
      g_signal_handler_disconnect(view, handler);
    // Answered last: the page navigates as soon as it has the address, and the guard must be gone
    // by then.
    fw::answer_command(call, fw::Json(server_.origin() + "/foreign"));
  }

  std::set<std::string> opened() {
    std::lock_guard lock(opened_mutex_);
    return opened_;
  }

  testing_support::TempFolder home_;
  LoopbackServer server_;
  fw::AppBuilder builder_;
  fw::AppRef handle_;
  std::unique_ptr<testing_support::MemoryAssets> assets_;
  std::mutex opened_mutex_;
  std::set<std::string> opened_;
};

TEST_F(PageOrigin, APageThatIsNotTheAppsOwnGetsNoBridgeNoEventsAndNoAnswers) {
  // Read now, since run() moves the builder away.
  const std::string key = builder_.invoke_key;
  std::atomic<int> secret_calls{0};
  fw::Json report;
  server_.routes().Get("/foreign", [&](const httplib::Request&, httplib::Response& response) {
    // The page notes whether the bridge exists before it puts in its own recorder, whose dispatch
    // would catch an event sent to it. It then posts a call with the real key straight to the
    // message handler, and after /emit leaves 500 ms for an event to arrive. The key goes in as
    // JSON, which brings its own quotes.
    response.set_content(replaced(R"HTML(<!doctype html><script>(async () => {
  const out = { bridge: typeof window.__TALVEXIA_INTERNALS__, events: [] };
  if (out.bridge === "undefined")
    window.__TALVEXIA_INTERNALS__ = { dispatch: (name) => out.events.push(name) };
  try {
    out.reply = JSON.parse(await window.webkit.messageHandlers.talvexia.postMessage(
        JSON.stringify({ cmd: "secret", args: {}, key: @KEY@ })));
  } catch (e) { out.reply = "threw " + e; }
  await fetch("/emit", { method: "POST" });
  await new Promise((resolve) => setTimeout(resolve, 500));
  await fetch("/report", { method: "POST", body: JSON.stringify(out) });
})();</script>)HTML",
                                  "@KEY@", fw::Json(key).dump()),
                         "text/html");
  });
  server_.routes().Post("/emit", [&](const httplib::Request&, httplib::Response&) {
    (void)fw::emit_event(handle_, "deep-link://new-url",
                         fw::Json::array({"brisqueltane://cb?code=SECRET"}));
  });
  server_.routes().Post("/report", [&](const httplib::Request& request, httplib::Response&) {
    // A malformed body gives a discarded value, not an exception. It is stored before the exit, so
    // the test reads it only once the loop has ended.
    report = fw::Json::parse(request.body, nullptr, false);
    fw::exit_app(handle_, 0);
  });
  fw::set_command_handler(builder_, [&](fw::CommandCall& call) {
    if (call.name == "secret") {
      // Answers with success, so that if the call got through, both the reply and the count would
      // show it.
      ++secret_calls;
      fw::answer_command(call, fw::Json("the saved credential"));
    } else if (call.name == "leave") {
      leave_guarded(call);
    } else {
      return false;
    }
    return true;
  });

  ASSERT_EQ(
      run(R"JS(window.__TALVEXIA_INTERNALS__.invoke("leave").then((url) => { location.href = url; });)JS"),
      0)
      << "the foreign page never reported";
  EXPECT_EQ(report["bridge"], "undefined") << report.dump();
  // The call is refused with an ordinary reply: a missing message handler would have shown as a
  // string starting with "threw".
  EXPECT_EQ(report["reply"],
            (fw::Json{{"ok", false},
                      {"error", "calls are accepted from the application's own pages only"}}))
      << report.dump();
  EXPECT_EQ(report["events"], fw::Json::array()) << report.dump();
  EXPECT_EQ(secret_calls.load(), 0) << "a foreign page's call reached the handler";
}

TEST_F(PageOrigin, APageThatIsNotTheAppsOwnIsNeverGrantedNotifications) {
  // With a service on the bus, a denial can't be put down to there being nobody to show
  // notifications.
  testing_support::PrivateSessionBus bus;
  notification_testing::FakeNotificationService service(bus.address());
  fw::Json report;
  server_.routes().Get("/foreign", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        R"HTML(<!doctype html><script>fetch("/loaded", { method: "POST" });</script>)HTML",
        "text/html");
  });
  // Asked from outside the page, which counts as the user's gesture.
  server_.routes().Post("/loaded", [&](const httplib::Request&, httplib::Response&) {
    (void)fw::post_to_event_loop(handle_, [] {
      // Posted to the event loop because the route handler runs on a server thread and WebKitGTK
      // must be called from the main one.
      webkit_web_view_evaluate_javascript(testing_support::only_web_view(), R"JS(
        Notification.requestPermission().then((requested) => fetch("/report", { method: "POST",
            body: JSON.stringify({ requested, after: Notification.permission }) }));)JS",
                                          -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  });
  server_.routes().Post("/report", [&](const httplib::Request& request, httplib::Response&) {
    report = fw::Json::parse(request.body, nullptr, false);
    fw::exit_app(handle_, 0);
  });
  fw::set_command_handler(builder_, [&](fw::CommandCall& call) {
    if (call.name != "leave") return false;
    leave_guarded(call);
    return true;
  });

  ASSERT_EQ(
      run(R"JS(window.__TALVEXIA_INTERNALS__.invoke("leave").then((url) => { location.href = url; });)JS"),
      0)
      << "the foreign page never reported";
  EXPECT_EQ(report["requested"], "denied") << report.dump();
  EXPECT_EQ(report["after"], "denied") << report.dump();
}

TEST_F(PageOrigin, LinksAndNewWindowsGoToTheDesktopsHandlerAndTheViewStays) {
  std::atomic<int> requests{0};
  // Sees every request before routing, so it counts even addresses without a route; Unhandled lets
  // the normal handling go on.
  server_.routes().set_pre_routing_handler([&](const httplib::Request&, httplib::Response&) {
    ++requests;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  std::string stayed_on;
  fw::set_command_handler(builder_, [&](fw::CommandCall& call) {
    if (call.name == "ready") {
      // Run as the user would: a script from outside the page counts as a user gesture.
      const std::string actions = replaced(R"JS(
        document.getElementById("link").click();
        document.getElementById("blank").click();
        window.open("@ORIGIN@/opened");
        location.href = "@ORIGIN@/assigned";
        setTimeout(() => window.__TALVEXIA_INTERNALS__.invoke("report", { href: location.href }), 1000);)JS",
                                           "@ORIGIN@", server_.origin());
      // The report comes from a timer in the page itself, so if one of the actions replaced the
      // page it would never be sent and the watchdog would end the run.
      webkit_web_view_evaluate_javascript(testing_support::only_web_view(), actions.c_str(), -1,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
      fw::answer_command(call, fw::Json(nullptr));
    } else if (call.name == "report") {
      stayed_on = std::get<fw::Json>(call.payload)["href"];
      fw::answer_command(call, fw::Json(nullptr));
      fw::exit_app(call.app, 0);
    } else {
      return false;
    }
    return true;
  });

  ASSERT_EQ(run(R"JS(window.__TALVEXIA_INTERNALS__.invoke("ready");)JS"), 0)
      << "the app's page was left";
  EXPECT_EQ(stayed_on, "talvexia://localhost/index.html");
  // A plain assignment to location.href is stopped without being passed on, so /assigned is not
  // among them.
  const std::set<std::string> expected = {
      server_.origin() + "/clicked", server_.origin() + "/blank", server_.origin() + "/opened"};
  // Polled, as the opener may be called after the report; the sets must be equal, so an extra
  // address fails too.
  EXPECT_TRUE(testing_support::wait_until([&] { return opened() == expected; }, 5s))
      << "opened: " << fw::Json(opened()).dump();
  EXPECT_EQ(requests.load(), 0) << "an address outside the app was loaded in the web view";
}

TEST_F(PageOrigin, TheInspectorVariablesAreClearedUnlessHonoured) {
  const int port = testing_support::unused_loopback_port();
  setenv("WEBKIT_INSPECTOR_HTTP_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  setenv("WEBKIT_INSPECTOR_SERVER",
         ("127.0.0.1:" + std::to_string(testing_support::unused_loopback_port())).c_str(), 1);
  // Starts as true, so the test fails if the handler never gets to probe the port.
  bool inspector_listened = true;
  fw::set_command_handler(builder_, [&](fw::CommandCall& call) {
    if (call.name != "ready") return false;
    inspector_listened = testing_support::something_listens_on(port);
    fw::answer_command(call, fw::Json(nullptr));
    fw::exit_app(call.app, 0);
    return true;
  });
  ASSERT_EQ(run(R"JS(window.__TALVEXIA_INTERNALS__.invoke("ready");)JS"), 0);
  // Read before the two unsetenv calls, which keep the variables from reaching later tests in the
  // process.
  const bool variables_left =
      std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER") || std::getenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  EXPECT_FALSE(inspector_listened) << "an inspector server opened on port " << port;
  EXPECT_FALSE(variables_left);
}

}  // namespace
