// A page keeps its timers on time while its window is hidden, in a real web
// view. WebKit's throttling of hidden pages sets in a few seconds after the
// window goes and then spaces a 1 s interval 2 s apart; the page here looks
// at its ticks well after that onset.
#include <gtest/gtest.h>

#include "bridge_page/page_app.h"
#include "bridge_page/watchdog.h"
#include "framework/app.h"
#include "framework/window.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// Asks to be hidden, then reports the gaps between the 1 s ticks that came
// from 6 s to 12 s after the page saw itself hidden.
constexpr const char* kPageScript = R"JS(
const internals = window.__TALVEXIA_INTERNALS__;
let hiddenAt = null;
const gaps = [];
let last = null;
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "hidden" && hiddenAt === null) hiddenAt = performance.now();
});
setInterval(() => {
  const now = performance.now();
  if (hiddenAt !== null && now - hiddenAt >= 6000) {
    if (last !== null) gaps.push(now - last);
    if (now - hiddenAt >= 12000)
      internals.invoke("report", { gaps, visibility: document.visibilityState });
  }
  last = now;
}, 1000);
internals.invoke("hide");
)JS";

TEST(HiddenWindow, APageTimerKeepsItsTimeLongAfterTheWindowWasHidden) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
  testing_support::TempFolder home;
  setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  const auto assets = testing_support::module_page(kPageScript);

  fw::Json report;
  fw::AppBuilder builder;
  fw::set_command_handler(builder, [&](fw::CommandCall& call) {
    if (call.name == "hide") {
      auto hidden = fw::hide_window(*fw::get_webview_window(call.app, "main"));
      fw::answer_command(call, hidden ? fw::Result<fw::Json>(fw::Json(nullptr))
                                      : fw::Result<fw::Json>(std::move(hidden).take_error()));
    } else if (call.name == "report") {
      if (report.is_null()) report = std::get<fw::Json>(call.payload);
      fw::answer_command(call, fw::Json(nullptr));
      fw::exit_app(call.app, 0);
    } else {
      return false;
    }
    return true;
  });
  auto app = fw::build_app(
      std::move(builder), testing_support::one_window_context("ai.talvexia.hidden-window-test", assets));
  ASSERT_TRUE(app.ok()) << app.error();
  testing_support::Watchdog watchdog(app.value().handle(), 30s);
  ASSERT_EQ(fw::run_app_loop(app.value()), 0) << "the page never reported";

  ASSERT_EQ(report["visibility"], "hidden") << "the window was not hidden: " << report.dump();
  ASSERT_GE(report["gaps"].size(), 3u) << report.dump();
  for (const auto& gap : report["gaps"]) {
    EXPECT_GT(gap.get<double>(), 500.0) << report.dump();
    EXPECT_LT(gap.get<double>(), 1500.0) << "a 1 s tick throttled while hidden: " << report.dump();
  }
}

}  // namespace
