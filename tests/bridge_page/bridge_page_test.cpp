// The bridge end to end in a real web view: a page served from an asset table
// calls native commands; replies resolve its promises, error texts reject
// them, a wrong invoke key or a malformed message is refused before any
// handler runs, and events reach the page's listeners.
#include <gtest/gtest.h>

#include <atomic>

#include "bridge_page/page_app.h"
#include "bridge_page/watchdog.h"
#include "framework/app.h"
#include "framework/runtime.h"

namespace {

// Serves a page from memory, lets its script make each kind of call in turn and collects the
// answers in one object, which comes back through the "report" command. That command also ends the
// event loop, so the checks run after the page is done. The command handler and the test body
// share `report` and `echo_calls`, which are declared before the app and so outlive it.
constexpr const char* kPage = R"HTML(<!doctype html><html><head><meta charset="UTF-8">
<script type="module" src="/test.js"></script></head><body></body></html>)HTML";

// The script posts raw messages where `invoke` would supply the key or build the JSON itself. The
// six malformed ones are an object instead of text, broken JSON, an array, an object without
// "cmd", a numeric "cmd" and a bare number. 1n is a BigInt, which JSON.stringify cannot turn into
// text.
constexpr const char* kScript = R"JS((async () => {
  const bridge = window.__TALVEXIA_INTERNALS__;
  const out = {};
  out.echo = await bridge.invoke("echo", { a: 1, text: "é <b>&" });
  try { await bridge.invoke("fail", {}); out.fail = "resolved"; } catch (e) { out.fail = e; }
  try { await bridge.invoke("nope"); out.unknown = "resolved"; } catch (e) { out.unknown = e; }
  out.later = await bridge.invoke("later", {});
  const post = window.webkit.messageHandlers.talvexia.postMessage.bind(window.webkit.messageHandlers.talvexia);
  out.wrongKey = JSON.parse(await post(JSON.stringify({ cmd: "echo", args: {}, key: "wrong" })));
  out.malformed = [];
  for (const message of [{ cmd: "echo", args: {}, key: "" }, "{not json", "[]", JSON.stringify({ args: {} }),
                         JSON.stringify({ cmd: 7 }), 42])
    out.malformed.push(JSON.parse(await post(message)));
  try { await bridge.invoke("echo", { big: 1n }); out.unsendable = "resolved"; } catch (e) { out.unsendable = e; }
  out.event = await new Promise((resolve) => {
    bridge.listen("ping", (e) => resolve(e.payload));
    bridge.invoke("emit_ping", {});
  });
  await bridge.invoke("report", out);
})().catch((e) => window.__TALVEXIA_INTERNALS__.invoke("report", { crashed: String(e) }));
)JS";

TEST(BridgePage, CallsRepliesErrorsKeysAndEventsInARealWebView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
  // The process id keeps runs at the same time out of each other's folder.
  auto home =
      std::filesystem::temp_directory_path() / ("talvexia-bridge-" + std::to_string(getpid()));
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  testing_support::MemoryAssets assets({{"/index.html", kPage}, {"/test.js", kScript}});

  std::atomic<int> echo_calls{0};
  fw::Json report;
  fw::AppBuilder builder;
  fw::set_command_handler(builder, [&](fw::CommandCall& call) {
    // Taken out before any branch, because "later" moves the call away.
    const fw::Json args = std::get<fw::Json>(call.payload);
    if (call.name == "echo") {
      ++echo_calls;
      fw::answer_command(call, args);
    } else if (call.name == "fail") {
      // The quotes check that an error text reaches the page unchanged through the JSON and script
      // layers.
      fw::answer_command(call, fw::make_error("Failed to do it: with \"quotes\""));
    } else if (call.name == "later") {
      // The call moves into shared ownership so that it lives until the worker answers, after this
      // handler has returned true; `call` must not be used after this.
      fw::spawn_task([shared = std::make_shared<fw::CommandCall>(std::move(call))] {
        fw::answer_command(*shared, fw::Json("from a worker"));
      });
    } else if (call.name == "emit_ping") {
      (void)fw::emit_event(call.app, "ping", fw::Json{{"n", 7}});
      fw::answer_command(call, fw::Json(nullptr));
    } else if (call.name == "report") {
      report = args;
      fw::answer_command(call, fw::Json(nullptr));
      // Ends the loop with 0, the code the test expects from run_app_loop.
      fw::exit_app(call.app, 0);
    } else {
      // False means the command is not handled here, which the page sees as "Command nope not
      // found".
      return false;
    }
    return true;
  });

  auto app = fw::build_app(std::move(builder),
                           testing_support::one_window_context("ai.talvexia.bridge-test", assets));
  ASSERT_TRUE(app.ok()) << app.error();
  // Declared after the app whose handle it holds, so it is destroyed first.
  testing_support::Watchdog watchdog(app.value().handle(), std::chrono::seconds(60));
  EXPECT_EQ(fw::run_app_loop(app.value()), 0) << "the page never reported";
  std::filesystem::remove_all(home);

  // The script's own catch reports "crashed", so an unexpected exception shows its text here
  // instead of a row of missing fields.
  ASSERT_FALSE(report.contains("crashed")) << report.dump();
  EXPECT_EQ(report["echo"], (fw::Json{{"a", 1}, {"text", "é <b>&"}}));
  EXPECT_EQ(report["fail"], "Failed to do it: with \"quotes\"");
  EXPECT_EQ(report["unknown"], "Command nope not found");
  EXPECT_EQ(report["later"], "from a worker");
  // Raw posts resolve with the reply object itself; it is `invoke` that turns an error into a
  // rejection.
  EXPECT_EQ(report["wrongKey"], (fw::Json{{"ok", false}, {"error", "invalid invoke key"}}));
  // Anything but the JSON text of an object with a string "cmd" is refused before any handler.
  const fw::Json malformed = {{"ok", false}, {"error", "malformed call"}};
  EXPECT_EQ(report["malformed"], fw::Json::array({malformed, malformed, malformed, malformed, malformed,
                                                  malformed}));
  EXPECT_EQ(report["unsendable"], "malformed call");
  // The script names "echo" in four messages, but only the first is well formed and carries the
  // right key.
  EXPECT_EQ(echo_calls.load(), 1) << "the wrong key reached the handler";
  EXPECT_EQ(report["event"], (fw::Json{{"n", 7}}));
}

}  // namespace
