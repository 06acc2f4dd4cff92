// The two toast commands as the page calls them, on the headless test app:
// the registry entry, the show, and what a click or dismissal does.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "framework/window.h"
#include "lib/dispatcher.h"
#include "platform/os_error.h"
#include "platform/registry.h"
#include "support/headless_backend.h"
#include "toasts/notifier_session.h"
#include "toasts/toast_handlers.h"
#include "toasts/toast_platform.h"
#include "toasts/toast_test_support.h"

namespace talvexia {
namespace {

using testing_support::TempFolder;
using toast_testing::EnvOverride;
using toast_testing::FakeSoundPlayer;
using toast_testing::FakeToastLayer;
using toast_testing::FakeToastLayerState;
using toast_testing::StdoutTap;

// The last path segment is the app id that the show test expects in the fake layer's notifier and
// show lines.
constexpr const char* kKey = "SOFTWARE\\Classes\\AppUserModelId\\ai.talvexia.windows";

// Passes every command call to dispatch_command, so call_from_page in these tests runs the real
// command code rather than a stub.
fw::AppBuilder dispatching_builder() {
  fw::AppBuilder builder;
  fw::set_command_handler(builder, [](fw::CommandCall& call) { return dispatch_command(call); });
  return builder;
}

// type and data mean something only when status is 0; otherwise status holds the error of
// whichever registry call failed.
struct RegistryValue {
  std::uint32_t status;
  std::uint32_t type = 0;
  std::vector<std::byte> data;
};

// A failed open and a failed query both come back through status, so ERROR_FILE_NOT_FOUND alone
// does not tell a missing key from a missing value.
RegistryValue read_value(std::string_view name) {
  platform::RegKey key;
  if (auto status = platform::reg_open_key(kKey, platform::KEY_QUERY_VALUE, key); status != 0)
    return {status, 0, {}};
  std::vector<std::byte> buffer(1024);
  platform::RegValueInfo info;
  auto status = platform::reg_query_value(key, name, buffer, info);
  // Cutting the buffer to the reported size makes data.size() the stored byte count, which the
  // init test checks; a failed query leaves it empty.
  buffer.resize(status == 0 ? info.size : 0);
  return {status, info.type, buffer};
}

// Creates the key if needed, so a test can seed values before the app has registered anything. A
// failed ASSERT returns from this helper only, and the calling test goes on.
void write_text_value(std::string_view name, std::string_view text) {
  platform::RegKey key;
  ASSERT_EQ(platform::reg_create_key(kKey, platform::KEY_ALL_ACCESS, key), 0u);
  ASSERT_EQ(platform::reg_set_value(key, name, platform::REG_SZ, platform::reg_text_data(text)),
            0u);
}

class ToastCommands : public testing::Test {
 protected:
  // The fakes go into the app's state before a test can call a command. The fake layer shares
  // layer_ with the fixture, which is how tests steer it and read what it recorded. EXPECT is used
  // because ASSERT cannot return from a constructor.
  ToastCommands() {
    EXPECT_TRUE(fw::put_state(app(), ToastPlatform{std::make_shared<FakeToastLayer>(layer_),
                                                   std::make_shared<FakeSoundPlayer>()}));
  }

  const fw::AppRef& app() { return test_app_.app(); }

  fw::Result<fw::Json> show(fw::Json args) {
    return test_app_.call_from_page("show_windows_notification", args);
  }

  // Takes the lock because shows may be recorded on another thread, and returns a shared pointer
  // so the toast can be used after the lock is gone. at() throws if fewer toasts were shown than
  // the index needs.
  std::shared_ptr<platform::ToastNotification> shown(std::size_t index) {
    std::lock_guard lock(layer_->mutex);
    return layer_->shown.at(index);
  }

  std::vector<testing_support::DeliveredEvent> delivered() {
    test_app_.on_loop([] {});  // deliveries queued before this have run
    return test_app_.backend().delivered_events();
  }

  // Declaration order matters here: the folder must exist before config_home_ reads its path, and
  // both must be in place before test_app_ starts. Destruction runs in reverse, so the app goes
  // first, while the folder and the variable are still there.
  TempFolder config_;
  EnvOverride config_home_{"XDG_CONFIG_HOME", config_.path().string()};
  std::shared_ptr<FakeToastLayerState> layer_ = std::make_shared<FakeToastLayerState>();
  testing_support::TestApp test_app_{dispatching_builder()};
};

TEST_F(ToastCommands, InitRegistersTheDisplayNameOnEveryCall) {
  // IconUri plays a leftover value that init must delete and Other a value it must not touch, so
  // the test also fails if init recreates the key from nothing.
  write_text_value("IconUri", "file:///old.png");
  write_text_value("Other", "kept");
  StdoutTap tap;
  auto reply = test_app_.call_from_page("init_notification_system", fw::Json::object());
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply.value().is_null());
  EXPECT_EQ(tap.tagged_lines(), std::vector<std::string>{"[Notification] System initialized"});

  RegistryValue name = read_value("DisplayName");
  ASSERT_EQ(name.status, 0u);
  EXPECT_EQ(name.type, platform::REG_SZ);
  // REG_SZ data is UTF-16 with its terminator: 8 letters plus the null make 9 units of 2 bytes, 18
  // in all.
  EXPECT_EQ(name.data.size(), 18u);
  EXPECT_EQ(platform::reg_text_from_data(name.data), "Talvexia");
  // The key itself was opened for DisplayName just above, so this status can only mean that the
  // value is gone.
  EXPECT_EQ(read_value("IconUri").status, platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::reg_text_from_data(read_value("Other").data), "kept");

  // Init has to overwrite an existing name; code that wrote it only when missing would leave
  // "Changed" here.
  write_text_value("DisplayName", "Changed");
  ASSERT_TRUE(test_app_.call_from_page("init_notification_system", fw::Json::object()).ok());
  EXPECT_EQ(platform::reg_text_from_data(read_value("DisplayName").data), "Talvexia");
}

TEST_F(ToastCommands, InitRepliesNullWhenTheRegistryCannotBeWritten) {
  // These locals override the fixture's own setting and are undone before the fixture is torn
  // down. HOME goes as well, since the usual fallback for the config folder is derived from it.
  EnvOverride no_config("XDG_CONFIG_HOME", std::nullopt);
  EnvOverride no_home("HOME", std::nullopt);
  StdoutTap tap;
  auto reply = test_app_.call_from_page("init_notification_system", fw::Json::object());
  ASSERT_TRUE(reply.ok()) << reply.error();
  // Reply and log line are the same as on success: a registry failure does not reach the page.
  EXPECT_TRUE(reply.value().is_null());
  EXPECT_EQ(tap.tagged_lines(), std::vector<std::string>{"[Notification] System initialized"});
}

TEST_F(ToastCommands, ShowRunsTheWholeCommandForThePage) {
  // Builds the path from the resource folder at run time because the expected log line quotes it
  // in full. If the file existed, the fake player's "[fake] sound" line would take the place of
  // the "not found" line and the list below would not match.
  std::string sound = (fw::resource_folder().value() / "sounds" / "coin.wav").string();
  ASSERT_FALSE(std::filesystem::exists(sound))
      << "the test executable's folder must not ship the sound";
  StdoutTap tap;
  auto reply =
      show({{"title", "Engineer"}, {"body", "Acme"}, {"imagePath", nullptr}, {"jobId", 34}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply.value().is_null());
  // The app and the fakes write to one stream, so this list fixes the order across both: the sound
  // is tried before the notifier is created, and success is logged after the layer has been asked
  // to show.
  EXPECT_EQ(tap.tagged_lines(), (std::vector<std::string>{
                                    "[Notification] Using AUMID: ai.talvexia.windows",
                                    "[Notification] Sound file not found: " + sound,
                                    "[fake] notifier for ai.talvexia.windows",
                                    "[fake] show under ai.talvexia.windows",
                                    "[Notification] Toast shown successfully for: Engineer",
                                    "[Notification] Manager leaked for callback persistence",
                                }));
  EXPECT_EQ(notifier_sessions(app())->size(), 1u);

  // 501 characters is one past the limit. The refused call adds no session, so the count stays at
  // the 1 left by the first show.
  auto refused = show({{"title", std::string(501, 'x')}, {"body", "b"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Title too long (max 500 chars)");
  EXPECT_EQ(notifier_sessions(app())->size(), 1u);
}

TEST_F(ToastCommands, TheReplyWaitsForTheLayerWhileTheLoopRunsOn) {
  {
    // Must be set before the show starts, or the fake would report the outcome at once and there
    // would be nothing to wait for.
    std::lock_guard lock(layer_->mutex);
    layer_->hold_outcome = true;
  }
  // call_from_page does not return until the reply is there, so the call needs a thread of its own
  // while this one plays the layer.
  auto reply = std::async(std::launch::async, [this] {
    return show({{"title", "T"}, {"body", "B"}});
  });
  platform::ToastNotifier::ShowDone held;
  // Polls until the fake has stored the callback, for at most 20 seconds. The sleep comes before
  // the lock is taken, so the fake is never kept waiting for a whole pause.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20); !held;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the toast never reached the layer";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(layer_->mutex);
    if (!layer_->held.empty()) held = std::move(layer_->held.front());
  }
  // Returns only if the loop still runs tasks; a command that blocked the loop while waiting for
  // the layer would hang here.
  test_app_.on_loop([] {});
  EXPECT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "answered before the layer had the outcome";
  // A session is kept only once the layer reports success: 0 while the outcome is held, 1 after it
  // is given.
  EXPECT_EQ(notifier_sessions(app())->size(), 0u);

  // The layer gives the outcome on a thread of its own.
  std::thread([held = std::move(held)] { held({}); }).join();
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto answer = reply.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer.value().is_null());
  EXPECT_EQ(notifier_sessions(app())->size(), 1u);
}

// The desktop's activation token of a click goes to the app's next focus
// request, which the page makes once it has the event; the click itself
// focuses nothing.
TEST_F(ToastCommands, AClickLendsItsActivationTokenToTheNextFocusRequestOnly) {
  ASSERT_TRUE(show({{"title", "T"}, {"body", "B"}}).ok());
  // shown(0) is evaluated on the test thread, and the join ensures that the click handler has
  // finished before the events are read.
  std::thread([toast = shown(0)] { toast->raise_activated({"token-7"}); }).join();
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(test_app_.backend().focus_count("main"), 0);

  auto window = fw::get_webview_window(app(), "main");
  ASSERT_TRUE(window.has_value());
  // Two requests follow one click: the first uses up "token-7", and the second must go out with an
  // empty token.
  ASSERT_TRUE(fw::focus_window(*window).ok());
  ASSERT_TRUE(fw::focus_window(*window).ok());
  EXPECT_EQ(test_app_.backend().focus_tokens("main"), (std::vector<std::string>{"token-7", ""}));
}

TEST_F(ToastCommands, AClickEmitsTheJobDataToPagesThenListenersEveryTime) {
  // The listener captures both locals by reference, and may run on a different thread from the one
  // that compares the list, hence the mutex.
  std::vector<fw::Json> heard;
  std::mutex heard_mutex;
  fw::listen_event(app(), "notification-clicked", [&](const fw::Event& event) {
    std::lock_guard lock(heard_mutex);
    heard.push_back(event.payload);
  });
  // Gives two of the five click fields, so the payload must carry the other three as null rather
  // than leave them out.
  ASSERT_TRUE(show({{"title", "T"}, {"body", "B"}, {"jobId", 34}, {"companyName", "X"}}).ok());
  bool visible_before = test_app_.backend().window_visible("main");

  StdoutTap tap;
  // The layer calls handlers on threads of its own.
  std::thread([toast = shown(0)] {
    // Two clicks on one toast must give two events; a handler that was dropped after its first
    // call would give one.
    toast->raise_activated();
    toast->raise_activated();
  }).join();

  fw::Json expected = fw::Json::parse(
      R"({"notification_id":null,"job_id":34,"job_url":null,"company_name":"X","sent_at":null})");
  // delivered() waits for the loop first, so the count and the list checked below are complete
  // when they are read.
  auto events = delivered();
  ASSERT_EQ(events.size(), 2u);
  for (auto& event : events) {
    EXPECT_EQ(event.name, "notification-clicked");
    EXPECT_EQ(event.payload, expected);
  }
  {
    std::lock_guard lock(heard_mutex);
    EXPECT_EQ(heard, (std::vector<fw::Json>{expected, expected}));
  }
  // The log spells a missing field as "absent" where the payload has null, and puts text in quotes
  // but not numbers.
  const std::string clicked =
      "[Notification] Toast clicked! Data: NotificationClickData { notification_id: absent, "
      "job_id: 34, "
      "job_url: absent, company_name: \"X\", sent_at: absent }";
  // Both clicks come from one thread, one after the other, so their pairs of lines cannot
  // interleave.
  EXPECT_EQ(tap.tagged_lines(), (std::vector<std::string>{
                                    clicked, "[Notification] Emitted notification-clicked event",
                                    clicked, "[Notification] Emitted notification-clicked event"}));
  // The native side leaves the window alone; the page decides.
  EXPECT_EQ(test_app_.backend().window_visible("main"), visible_before);
  EXPECT_EQ(test_app_.backend().focus_count("main"), 0);
}

TEST_F(ToastCommands, AClickWhenNoPageCanTakeTheEventLogsTheFailure) {
  ASSERT_TRUE(show({{"title", "T"}, {"body", "B"}}).ok());
  // The toast is fetched before the app exits, because the click must arrive when the loop no
  // longer takes events.
  auto toast = shown(0);
  fw::exit_app(app(), 0);
  while (!test_app_.loop_ended()) std::this_thread::yield();

  StdoutTap tap;
  toast->raise_activated();
  auto lines = tap.tagged_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("[Notification] Toast clicked! Data: "));
  EXPECT_EQ(lines[1], "[Notification] Failed to emit event: the event loop is closed");
  EXPECT_TRUE(test_app_.backend().delivered_events().empty());
}

// 4 threads with 25 clicks each must yield exactly 100 events, while ten further shows run beside
// them.
TEST_F(ToastCommands, ClicksOnManyThreadsWhileCommandsRun) {
  ASSERT_TRUE(show({{"title", "T"}, {"body", "B"}, {"notificationId", -5}}).ok());
  auto toast = shown(0);
  constexpr int kThreads = 4;
  constexpr int kClicks = 25;
  std::vector<std::thread> clickers;
  for (int t = 0; t < kThreads; ++t) {
    clickers.emplace_back([toast] {
      for (int i = 0; i < kClicks; ++i) toast->raise_activated();
    });
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(show({{"title", "T" + std::to_string(i)}, {"body", "B"}}).ok());
  }
  for (auto& clicker : clickers) clicker.join();

  auto events = delivered();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kClicks));
  // Only the first toast is clicked, so each payload must carry its id, -5, whatever the later
  // shows stored; this also covers negative ids.
  for (auto& event : events) EXPECT_EQ(event.payload["notification_id"], -5);
  // One session for the first toast plus one for each of the ten in the loop.
  EXPECT_EQ(notifier_sessions(app())->size(), 11u);
}

TEST(ToastDismissal, LogsTheReasonOrTheLayersError) {
  platform::ToastNotification toast{platform::XmlDocument()};
  using platform::ToastDismissalReason;
  using platform::ToastDismissedEventArgs;
  ToastDismissedEventArgs user(ToastDismissalReason::UserCanceled);
  ToastDismissedEventArgs hidden(ToastDismissalReason::ApplicationHidden);
  ToastDismissedEventArgs timed_out(ToastDismissalReason::TimedOut);
  // Arguments that hold an error instead of a reason; the handler must log that error rather than
  // a reason.
  ToastDismissedEventArgs unreadable(fw::make_error("reason 4 is not a dismissal reason"));
  // The pairs match the expected lines in order. A null sender changes just the tag, from "" to
  // absent, while unreadable or null arguments replace the whole description with an error.
  const std::pair<const platform::ToastNotification*, const ToastDismissedEventArgs*> inputs[] = {
      {&toast, &user},  {&toast, &hidden},     {&toast, &timed_out},
      {nullptr, &user}, {&toast, &unreadable}, {&toast, nullptr},
  };
  StdoutTap tap;
  ToastDismissalHandler handler;
  for (auto [sender, args] : inputs) handler.invoke(sender, args);
  EXPECT_EQ(
      tap.tagged_lines(),
      (std::vector<std::string>{
          "[Notification] Toast dismissed: ToastDismissed { tag: \"\", reason: UserCanceled }",
          "[Notification] Toast dismissed: ToastDismissed { tag: \"\", reason: ApplicationHidden }",
          "[Notification] Toast dismissed: ToastDismissed { tag: \"\", reason: TimedOut }",
          "[Notification] Toast dismissed: ToastDismissed { tag: absent, reason: UserCanceled }",
          "[Notification] Toast dismissed: Error: reason 4 is not a dismissal reason",
          "[Notification] Toast dismissed: Error: the dismissal carries no arguments",
      }));
}

}  // namespace
}  // namespace talvexia
