// The page's own Notifications API in a real web view, on a private session
// bus: the app's page sees "granted" exactly when a notification service
// answers there, as the notification plugin does, a notification the page
// makes itself never reaches that service, and a service that hangs never
// holds the event loop while the view starts.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "bridge_page/page_app.h"
#include "bridge_page/private_session_bus.h"
#include "bridge_page/watchdog.h"
#include "framework/app.h"
#include "framework/plugins/plugins.h"
#include "notification_plugin/fake_notification_service.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using notification_testing::FakeNotificationService;
using notification_testing::Serving;

// At load the page notes its permission and the plugin's; asked to by the
// test, it requests permission (from a script of the app's, which counts as
// the user's gesture: WebKit answers "denied" to any request made without
// one), and when granted makes a notification of its own.
constexpr const char* kPageScript = R"JS(
const internals = window.__TALVEXIA_INTERNALS__;
const out = { initial: Notification.permission };
window.askAndNotify = async () => {
  out.requested = await Notification.requestPermission();
  out.after = Notification.permission;
  if (out.requested === "granted") {
    const own = new Notification("From the page", { body: "not a toast" });
    out.fate = await new Promise((resolve) => {
      own.onshow = () => resolve("show");
      own.onclose = () => resolve("close");
      own.onerror = () => resolve("error");
      setTimeout(() => resolve("none"), 2000);
    });
    // Long enough for WebKit's own handler to reach the bus, had it run.
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
  await internals.invoke("report", out);
};
(async () => {
  out.plugin = await internals.invoke("plugin:notification|request_permission");
  await internals.invoke("ready");
})();
)JS";

// Reports the page's permission as soon as it runs.
constexpr const char* kFirstLookScript = R"JS(
window.__TALVEXIA_INTERNALS__.invoke("report", { initial: Notification.permission });
)JS";

// The longest the default main context went without running a short
// repeating timer, from now until the object goes.
class LoopPauses {
 public:
  LoopPauses() : source_(g_timeout_add(20, &LoopPauses::tick, this)) {}
  ~LoopPauses() { g_source_remove(source_); }
  LoopPauses(const LoopPauses&) = delete;
  LoopPauses& operator=(const LoopPauses&) = delete;
  std::chrono::milliseconds longest() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
  }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<LoopPauses*>(data);
    const auto now = std::chrono::steady_clock::now();
    self->longest_ = std::max(self->longest_, now - self->last_);
    self->last_ = now;
    return G_SOURCE_CONTINUE;
  }

  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longest_{};
  guint source_;
};

class PageNotifications : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    bus_.emplace();
  }

  std::string address() const { return bus_->address(); }

  // Runs the page until it reports; its report.
  fw::Json run_page(const char* script = kPageScript) {
    const auto assets = testing_support::module_page(script);
    auto context = testing_support::one_window_context("ai.talvexia.page-notifications-test", assets);
    context.capabilities.windows = {{"main"}};
    context.capabilities.granted_commands = {"plugin:notification|request_permission"};
    fw::AppBuilder builder;
    fw::register_plugin(builder, fw::make_notification_plugin());
    fw::Json report;
    fw::set_command_handler(builder, [&](fw::CommandCall& call) {
      if (call.name == "ready") {
        fw::answer_command(call, fw::Json(nullptr));
        webkit_web_view_evaluate_javascript(testing_support::only_web_view(), "askAndNotify()", -1,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
      } else if (call.name == "report") {
        report = std::get<fw::Json>(call.payload);
        fw::answer_command(call, fw::Json(nullptr));
        fw::exit_app(call.app, 0);
      } else {
        return false;
      }
      return true;
    });
    auto app = fw::build_app(std::move(builder), std::move(context));
    if (!app) {
      ADD_FAILURE() << app.error();
      return report;
    }
    testing_support::Watchdog watchdog(app.value().handle(), 30s);
    EXPECT_EQ(fw::run_app_loop(app.value()), 0) << "the page never reported";
    return report;
  }

  testing_support::TempFolder home_;
  std::optional<testing_support::PrivateSessionBus> bus_;
};

TEST_F(PageNotifications, WithAServiceThePageIsGrantedAndItsOwnNotificationStaysOffTheDesktop) {
  FakeNotificationService service(address());
  const fw::Json report = run_page();
  EXPECT_EQ(report["initial"], "granted") << report.dump();
  EXPECT_EQ(report["requested"], "granted") << report.dump();
  EXPECT_EQ(report["after"], "granted") << report.dump();
  EXPECT_EQ(report["plugin"], "granted") << report.dump();
  EXPECT_EQ(report["fate"], "close") << "the page's notification was not refused: " << report.dump();
  EXPECT_TRUE(service.notified().empty())
      << "the page's own notification reached the service: " << service.notified()[0].summary;
}

TEST_F(PageNotifications, WithoutAServiceThePageIsDenied) {
  const fw::Json report = run_page();
  // WebKit 2.50 shows an origin it was told to refuse as "default" until it
  // has asked; the page's check then goes by the plugin, which says "denied".
  EXPECT_TRUE(report["initial"] == "denied" || report["initial"] == "default") << report.dump();
  EXPECT_EQ(report["requested"], "denied") << report.dump();
  EXPECT_EQ(report["after"], "denied") << report.dump();
  EXPECT_EQ(report["plugin"], "denied") << report.dump();
}

// Asked on the event loop, the bus call would hold it until its 5 s time-out.
TEST_F(PageNotifications, AServiceThatNeverAnswersDoesNotHoldTheLoopAsTheViewStarts) {
  FakeNotificationService hung(address(), Serving::hung);
  LoopPauses pauses;
  const fw::Json report = run_page(kFirstLookScript);
  EXPECT_LT(pauses.longest(), 3s) << "the event loop stood still while the view started";
  ASSERT_TRUE(report.contains("initial")) << report.dump();
  EXPECT_NE(report["initial"], "granted") << report.dump();
}

}  // namespace
