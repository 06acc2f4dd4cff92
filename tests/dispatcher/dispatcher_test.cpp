// dispatch_command: exact names, synchronous argument order, asynchronous
// commands answered from their tasks, and set_tray_tooltip over the tray registry.
#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

#include "framework/tray.h"
#include "lib/dispatcher.h"
#include "support/headless_backend.h"

namespace {

using testing_support::TestApp;

// Calls the dispatcher on the loop as the framework does; returns its flag and the answer.
struct Dispatched {
  bool handled;
  // Sampled on the loop, with a zero wait, as soon as dispatch_command has returned. True is what
  // a synchronous command must show, but a quick worker could also answer by then, so true alone
  // does not prove that a command is synchronous.
  bool answered_before_return;
  std::optional<fw::Result<fw::Json>> answer;  // nothing when unanswered
  std::string answered_on;                     // the answering thread's name
};

// Linux limits thread names to 16 bytes with the closing zero. "runtime-worker" has 14 characters,
// so it fits whole and can be compared exactly.
std::string current_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// The promise and the thread name are shared with the responder because a task may answer after
// this function has given up waiting. A late answer then still writes into live objects instead of
// a finished stack frame.
Dispatched dispatch(TestApp& app, const std::string& name, fw::Json args) {
  auto promise = std::make_shared<std::promise<fw::Result<fw::Json>>>();
  auto future = promise->get_future();
  auto answered_on = std::make_shared<std::string>();
  bool handled = false;
  bool answered_before_return = false;
  // The captures by reference, and the read of handled just below, rely on on_loop returning after
  // the callable has run.
  app.on_loop([&] {
    fw::CommandCall call;
    call.name = name;
    call.payload = std::move(args);
    call.app = app.app();
    call.webview_label = "main";
    call.responder = fw::CommandResponder([promise, answered_on](fw::Result<fw::Json> r) {
      *answered_on = current_thread_name();  // read by the test thread after the future
      promise->set_value(std::move(r));
    });
    handled = talvexia::dispatch_command(call);
    answered_before_return = future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    // Whatever the replaced responder may do with the promise has no effect on the result, since
    // the unhandled path below returns without reading the future.
    if (!handled) call.responder = fw::CommandResponder();  // the framework takes unhandled calls over
  });
  if (!handled) return {false, false, std::nullopt, {}};
  // The bound turns a command that does not answer into an empty answer the test can report,
  // instead of a hang.
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {true, answered_before_return, std::nullopt, {}};
  // The responder writes the thread name before it sets the promise, so once the future is ready
  // the name is complete and can be read without a lock.
  auto answer = future.get();
  return {true, answered_before_return, std::move(answer), *answered_on};
}

TEST(Dispatcher, MatchesNamesByteForByte) {
  TestApp app;
  // Each name is a near miss of a real command: another case, a trailing space or newline, a
  // prefix, one letter too many, or nothing at all. A dispatcher that trimmed, folded case or
  // compared prefixes would take one of them.
  for (const char* name : {"Set_tray_tooltip", "set_tray_tooltip ", "set_tray", "get_credentials", "",
                           "SAVE_CREDENTIAL", "show_windows_notification\n"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dispatch(app, name, fw::Json::object()).handled);
  }
  // Sent over the page bridge this time, where a false return from the dispatcher becomes the
  // framework's own error text.
  auto unknown = app.call_from_page("set_tray", fw::Json::object());
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Command set_tray not found");
}

TEST(Dispatcher, MissingTooltipIsReportedWithTheFullText) {
  TestApp app;
  // The key differs from the expected one in the case of its first letter, which is enough for it
  // to count as missing.
  auto d = dispatch(app, "set_tray_tooltip", fw::Json{{"Tooltip", "wrong case"}});
  ASSERT_TRUE(d.handled);
  ASSERT_TRUE(d.answer && !d.answer->ok());
  EXPECT_EQ(d.answer->error(),
            "invalid args `tooltip` for command `set_tray_tooltip`: command set_tray_tooltip missing required key tooltip");
}

TEST(Dispatcher, TooltipWithoutATrayIsRefused) {
  TestApp app;
  auto d = dispatch(app, "set_tray_tooltip", fw::Json{{"tooltip", "Connected"}});
  ASSERT_TRUE(d.answer && !d.answer->ok());
  EXPECT_EQ(d.answer->error(), "Tray not found");
}

// Gives each test an app with one tray icon already made. The tests reach it as trays().at(0), so
// a second tray created ahead of it in SetUp would change which one they look at.
class WithTray : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::TrayIconAttributes attributes;
    attributes.id = "main-tray";
    attributes.tooltip = "Talvexia";
    auto tray = fw::create_tray_icon(app_.app(), std::move(attributes));
    ASSERT_TRUE(tray.ok()) << tray.error();
  }
  TestApp app_;
};

TEST_F(WithTray, TooltipIsSetExactlyAsPassedEvenWhenEmpty) {
  for (const char* text : {"Connected", "", "Talvexia — Reconnecting… <b>"}) {
    SCOPED_TRACE(text);
    // The extra key shows that unknown arguments are ignored. The three texts show that an empty
    // tooltip is set rather than taken as missing, and that multi-byte characters and markup
    // arrive unchanged.
    auto d = dispatch(app_, "set_tray_tooltip", fw::Json{{"tooltip", text}, {"extra", 1}});
    ASSERT_TRUE(d.answer && d.answer->ok()) << d.answer->error();
    EXPECT_EQ(d.answer->value(), nullptr);
    EXPECT_EQ(app_.backend().trays().at(0)->tooltip, text);
  }
}

TEST_F(WithTray, ATrayRefusingTheChangeIsReported) {
  // Makes the headless tray turn the change down, so the error must carry the command's own prefix
  // followed by the tray's reason.
  app_.backend().trays().at(0)->fail_tooltip = true;
  auto d = dispatch(app_, "set_tray_tooltip", fw::Json{{"tooltip", "x"}});
  ASSERT_TRUE(d.answer && !d.answer->ok());
  EXPECT_EQ(d.answer->error(), "Failed to set tooltip: the tray refused the tooltip");
}

TEST(Dispatcher, ToastArgumentsAreReadInOrderAndTypeChecked) {
  TestApp app;
  struct Case {
    fw::Json args;
    std::string error;
  };
  // Each row supplies valid values for the arguments read earlier, so the named one is the first
  // to fail. The row with both a wrong imagePath and a wrong notificationId fixes the order: the
  // error names imagePath, so that is read first. 42.0 is refused although its value is whole.
  const Case cases[] = {
      {fw::Json::object(), "invalid args `title` for command `show_windows_notification`: "
                           "command show_windows_notification missing required key title"},
      {{{"title", "T"}}, "invalid args `body` for command `show_windows_notification`: "
                         "command show_windows_notification missing required key body"},
      {{{"title", "T"}, {"body", "B"}, {"notificationId", "42"}},
       "invalid args `notificationId` for command `show_windows_notification`: "
       "invalid type: string \"42\", expected a 64-bit signed integer"},
      {{{"title", "T"}, {"body", "B"}, {"notificationId", 42.0}},
       "invalid args `notificationId` for command `show_windows_notification`: "
       "invalid type: floating point `42.0`, expected a 64-bit signed integer"},
      {{{"title", "T"}, {"body", "B"}, {"imagePath", 5}, {"notificationId", "42"}},
       "invalid args `imagePath` for command `show_windows_notification`: invalid type: integer `5`, expected a string"},
      {{{"title", "T"}, {"body", "B"}, {"jobId", true}},
       "invalid args `jobId` for command `show_windows_notification`: "
       "invalid type: boolean `true`, expected a 64-bit signed integer"},
      {{{"title", "T"}, {"body", "B"}, {"sentAt", 1}},
       "invalid args `sentAt` for command `show_windows_notification`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto d = dispatch(app, "show_windows_notification", c.args);
    ASSERT_TRUE(d.handled);
    ASSERT_TRUE(d.answer && !d.answer->ok());
    EXPECT_EQ(d.answer->error(), c.error);
  }
}

TEST(Dispatcher, AsynchronousCommandsReadTheirArgumentsInTheTask) {
  TestApp app;
  // Read before the task, a bad argument would be answered on the loop.
  const std::string loop_thread = [&] {
    std::string name;
    app.on_loop([&] { name = current_thread_name(); });
    return name;
  }();
  // Were the loop's thread to carry the worker's name, the check on answered_on below would pass
  // for either thread and prove nothing.
  ASSERT_NE(loop_thread, "runtime-worker");
  for (const char* name : {"get_credential", "save_credential", "delete_credential"}) {
    SCOPED_TRACE(name);
    // The wrongly cased key makes each command fail at its first argument, and the thread that
    // answers with that error is the thread that read the argument.
    auto d = dispatch(app, name, fw::Json{{"Key", "wrong case"}});
    ASSERT_TRUE(d.handled);
    ASSERT_TRUE(d.answer.has_value()) << "never answered";
    ASSERT_FALSE(d.answer->ok());
    EXPECT_EQ(d.answer->error(), std::string("invalid args `key` for command `") + name +
                                     "`: command " + name + " missing required key key");
    EXPECT_EQ(d.answered_on, "runtime-worker") << "not answered from the task";
  }
}

TEST(Dispatcher, MalformedArgumentsAreAnsweredSynchronouslyOrFromTheTask) {
  TestApp app;
  struct Case {
    const char* name;
    bool synchronous;
  };
  // Commands that would touch the user's settings are left out: they read no arguments.
  for (const auto& c : {Case{"get_credential", false}, Case{"save_credential", false},
                        Case{"delete_credential", false}, Case{"set_tray_tooltip", true},
                        Case{"show_windows_notification", true}}) {
    SCOPED_TRACE(c.name);
    // An array has no keys, so looking up any argument must fail. The error text is left open
    // here; what counts is that an answer arrives.
    auto d = dispatch(app, c.name, fw::Json::array());  // not even an object
    ASSERT_TRUE(d.handled);
    ASSERT_TRUE(d.answer.has_value());
    EXPECT_FALSE(d.answer->ok());
    // Nothing is asserted for the asynchronous commands, since a fast worker may have answered
    // before the flag was sampled and a check for false would fail now and then.
    if (c.synchronous) {
      EXPECT_TRUE(d.answered_before_return);
    }
  }
}

}  // namespace
