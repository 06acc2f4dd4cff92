// The framework core on the headless backend: the command bridge, events,
// the state store, the event loop and plugin set-up order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/app_inner.h"
#include "framework/runtime.h"
#include "support/headless_backend.h"

namespace {

using testing_support::TestApp;

// Writes its id into a vector the test owns, so plugins sharing that vector leave a trace of their
// set-up order. It holds a reference, so the vector must outlive the plugin; the tests declare it
// before the builder.
class RecordingPlugin final : public fw::Plugin {
 public:
  RecordingPlugin(std::string id, std::vector<std::string>& order, bool fail = false)
      : id_(std::move(id)), order_(order), fail_(fail) {}
  std::string identifier() const override { return id_; }
  fw::Result<void> setup(const fw::AppRef&, const fw::Json& settings) override {
    // Recorded before the failure is returned, so a failing plugin still appears in the order.
    // With settings {"flag": true}, plugin "one" leaves "one+settings"; without the flag it would
    // leave "one".
    order_.push_back(id_ + (settings.is_object() && settings.contains("flag") ? "+settings" : ""));
    if (fail_) return fw::make_error("cannot start");
    return {};
  }
  // The command arrives without its "plugin:<id>|" prefix. Returning false leaves the call
  // unanswered for the caller to deal with, while std::get requires a JSON payload and throws for
  // a bytes one.
  bool handle_command(fw::CommandCall& call, std::string_view command) override {
    if (command != "echo") return false;
    fw::answer_command(call, std::get<fw::Json>(call.payload));
    return true;
  }

 private:
  std::string id_;
  std::vector<std::string>& order_;
  bool fail_;
};

// Covers the ways a handler can end a call: answer with a value, answer with an error, answer
// later from a task, or return false and leave the name to the framework.
fw::AppBuilder builder_with_handler() {
  fw::AppBuilder builder;
  fw::set_command_handler(builder, [](fw::CommandCall& call) {
    if (call.name == "ok") {
      fw::answer_command(call, fw::Json{{"got", std::get<fw::Json>(call.payload)}});
      return true;
    }
    if (call.name == "fails") {
      fw::answer_command(call, fw::make_error("it went wrong"));
      return true;
    }
    if (call.name == "later") {
      // The handler has the call by reference, so the task must take it over, responder included,
      // before the handler returns. The shared pointer keeps the closure copyable even if the call
      // is not. True is returned although no answer exists yet.
      fw::spawn_task([call = std::make_shared<fw::CommandCall>(std::move(call))] {
        fw::answer_command(*call, fw::Json("from a worker"));
      });
      return true;
    }
    return false;
  });
  return builder;
}

TEST(Bridge, RoutesPageCallsAndCarriesRepliesAndErrors) {
  TestApp app(builder_with_handler());
  auto ok = app.call_from_page("ok", fw::Json{{"a", 1}});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), (fw::Json{{"got", {{"a", 1}}}}));

  auto fails = app.call_from_page("fails", fw::Json::object());
  ASSERT_FALSE(fails.ok());
  EXPECT_EQ(fails.error(), "it went wrong");

  auto later = app.call_from_page("later", fw::Json::object());
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later.value(), "from a worker");

  // Differs from "ok" in case and by a trailing space. The error repeats the name as it was sent,
  // hence the two spaces before "not found".
  auto unknown = app.call_from_page("OK ", fw::Json::object());
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Command OK  not found");
}

TEST(Bridge, RefusesAWrongInvokeKeyBeforeAnythingRuns) {
  // Atomic because the handler can run on another thread than the one checking the count.
  std::atomic<int> handled{0};
  fw::AppBuilder builder;
  fw::set_command_handler(builder, [&](fw::CommandCall& call) {
    ++handled;
    fw::answer_command(call, fw::Json(nullptr));
    return true;
  });
  TestApp app(std::move(builder));
  // The command and window are ordinary and the key is the sole thing wrong, so the refusal and
  // the zero count both come from the key check.
  auto refused = app.call_from_page("ok", fw::Json::object(), "main", "not-the-key");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "invalid invoke key");
  EXPECT_EQ(handled.load(), 0);
}

TEST(Bridge, InvokeKeyIsTwentyCharactersAndFreshPerProcessBuilder) {
  fw::AppBuilder a, b;
  EXPECT_EQ(a.invoke_key.size(), 20u);
  // Both builders live in the same process, so the key belongs to a builder and not to the
  // process.
  EXPECT_NE(a.invoke_key, b.invoke_key);
}

TEST(Bridge, PluginCommandsPassTheCapabilityCheckFirst) {
  std::vector<std::string> order;
  fw::AppBuilder builder;
  // The plugin's id is the part of the command name between "plugin:" and "|", so
  // "plugin:http|echo" reaches this plugin as "echo".
  fw::register_plugin(builder, std::make_unique<RecordingPlugin>("http", order));
  auto context = TestApp::default_context();
  // The window pattern and the granted command must both match. The calls below break one of them
  // at a time: first the window label, then the command.
  context.capabilities.windows = {fw::LabelPattern{"main"}};
  context.capabilities.granted_commands = {"plugin:http|echo"};
  TestApp app(std::move(builder), std::move(context));

  auto echoed = app.call_from_page("plugin:http|echo", fw::Json{{"x", 1}});
  ASSERT_TRUE(echoed.ok()) << echoed.error();
  EXPECT_EQ(echoed.value(), (fw::Json{{"x", 1}}));

  auto other_window = app.call_from_page("plugin:http|echo", fw::Json::object(), "oauth");
  ASSERT_FALSE(other_window.ok());
  EXPECT_NE(other_window.error().find("not allowed"), std::string::npos);

  // The plugin would turn "fetch" down as well, but "not allowed" is the capability check's
  // wording, which shows that the call was stopped there.
  auto ungranted = app.call_from_page("plugin:http|fetch", fw::Json::object());
  ASSERT_FALSE(ungranted.ok());
  EXPECT_NE(ungranted.error().find("not allowed"), std::string::npos);
}

TEST(Build, SetsPluginsUpInOrderAndStopsAtTheFirstFailure) {
  std::vector<std::string> order;
  fw::AppBuilder builder;
  fw::register_plugin(builder, std::make_unique<RecordingPlugin>("one", order));
  fw::register_plugin(builder, std::make_unique<RecordingPlugin>("two", order, /*fail=*/true));
  fw::register_plugin(builder, std::make_unique<RecordingPlugin>("three", order));
  auto context = TestApp::default_context();
  // Settings are keyed by plugin id. Plugin "two" has no entry and so records no suffix.
  context.plugin_settings = {{"one", {{"flag", true}}}};
  auto built = fw::build_app(std::move(builder), std::move(context), std::make_unique<testing_support::HeadlessBackend>());
  ASSERT_FALSE(built.ok());
  EXPECT_NE(built.error().find("two"), std::string::npos);
  EXPECT_NE(built.error().find("cannot start"), std::string::npos);
  // "two" is present because it records itself before failing; "three" is absent because set-up
  // ended at that failure.
  EXPECT_EQ(order, (std::vector<std::string>{"one+settings", "two"}));
}

TEST(Events, GoToEveryPageThenToNativeListeners) {
  TestApp app;
  std::vector<fw::Json> heard;
  auto id = fw::listen_event(app.app(), "oauth-listener-ready", [&](const fw::Event& e) { heard.push_back(e.payload); });
  // Listens for another event. Were names not matched, "wrong" would turn up in heard and break
  // the exact comparison below.
  fw::listen_event(app.app(), "other", [&](const fw::Event&) { heard.push_back("wrong"); });
  ASSERT_TRUE(fw::emit_event(app.app(), "oauth-listener-ready", 3000).ok());
  app.on_loop([] {});  // the page delivery was queued on the loop
  auto delivered = app.backend().delivered_events();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].name, "oauth-listener-ready");
  EXPECT_EQ(delivered[0].payload, 3000);
  EXPECT_EQ(heard, (std::vector<fw::Json>{3000}));

  fw::unlisten_event(app.app(), id);
  ASSERT_TRUE(fw::emit_event(app.app(), "oauth-listener-ready", 3001).ok());
  EXPECT_EQ(heard.size(), 1u);
}

TEST(StateStore, KeepsTheFirstValueOfEachType) {
  TestApp app;
  // A local type serves as a key that no other code can have stored under, so the first lookup is
  // sure to find nothing.
  struct Counter {
    int value;
  };
  EXPECT_EQ(fw::get_state<Counter>(app.app()), nullptr);
  EXPECT_TRUE(fw::put_state(app.app(), Counter{1}));
  // A second value of the same type is turned down rather than replacing the first, so pointers
  // handed out earlier keep pointing at the value in use.
  EXPECT_FALSE(fw::put_state(app.app(), Counter{2}));
  EXPECT_EQ(fw::get_state<Counter>(app.app())->value, 1);
  EXPECT_TRUE(fw::put_state(app.app(), std::string("other type")));
}

TEST(EventLoop, SendRunsOnTheLoopFromAnyThreadAndAtOnceOnIt) {
  TestApp app;
  std::thread::id loop_thread;
  app.on_loop([&] { loop_thread = std::this_thread::get_id(); });
  auto from_worker = fw::send_to_event_loop(app.app(), [] { return std::this_thread::get_id(); });
  ASSERT_TRUE(from_worker.ok());
  EXPECT_EQ(from_worker.value(), loop_thread);

  bool ran_inline = false;
  app.on_loop([&] {
    // Already on the loop, so the callable must run at once. Queuing it and waiting would have the
    // loop wait for itself and the test would hang.
    auto nested = fw::send_to_event_loop(app.app(), [] { return 7; });
    ran_inline = nested.ok() && nested.value() == 7;
  });
  EXPECT_TRUE(ran_inline);
}

TEST(EventLoop, ExitAppEndsTheLoopWithItsCodeAndLaterSendsFail) {
  TestApp app;
  // Asking for the exit does not wait for it, hence the spin below: the send that must fail is
  // made once the loop has really ended.
  fw::exit_app(app.app(), 3);
  while (!app.loop_ended()) std::this_thread::yield();
  auto late = fw::send_to_event_loop(app.app(), [] { return 1; });
  EXPECT_FALSE(late.ok());
}

TEST(Threads, SpawnThreadHonoursTheStackAndReportsAPanic) {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  auto big = fw::spawn_thread<std::size_t>(kStack, "context_creation_thread", [] {
    // Touch well beyond a default 1 MiB frame budget.
    volatile char buffer[4 * 1024 * 1024];
    // Writing to both ends makes the thread use the whole 4 MiB of its 8 MiB stack, and volatile
    // stops the compiler from dropping the writes.
    buffer[0] = 1;
    buffer[sizeof buffer - 1] = 2;
    return sizeof buffer;
  });
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big.value().join(), std::optional<std::size_t>(4 * 1024 * 1024));

  // An exception leaving a plain std::thread would end the process. Here it is caught, and join
  // reports it as an empty result.
  auto panics = fw::spawn_thread<int>(1 << 20, "panics", []() -> int { throw std::runtime_error("boom"); });
  ASSERT_TRUE(panics.ok());
  EXPECT_EQ(panics.value().join(), std::nullopt);
}

TEST(SemanticVersion, ParsesTheVersionForms) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The refused forms are a missing patch number, a leading zero in the core or in a numeric
  // pre-release part, an empty pre-release after the hyphen, letters in place of numbers, and
  // empty text.
  const Case cases[] = {{"1.6.19", true},   {"1.6.19-beta.1", true}, {"1.6.19+build.5", true},
                        {"1.6", false},     {"01.6.19", false},      {"1.6.19-", false},
                        {"1.6.19-01", false}, {"a.b.c", false},      {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fw::parse_semantic_version(c.text).has_value(), c.valid);
  }
  auto v = fw::parse_semantic_version("1.6.19-rc.2");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 6u);
  EXPECT_EQ(v->patch, 19u);
  EXPECT_EQ(v->pre_release, "rc.2");
}

}  // namespace
