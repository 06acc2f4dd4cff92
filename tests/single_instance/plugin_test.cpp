// The single-instance plugin in a headless application: a real later launch
// (the helper program) reaches the callback on the event loop and hears back
// only after it ran; a later launch hands over and ends with 0, or says why it
// could not and ends with 1; an instance that cannot listen or has ended
// frees lock and socket.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "framework/plugins/single_instance_plugin.h"
#include "support/child_process.h"
#include "support/headless_backend.h"
#include "temp_runtime_dir.h"

namespace {

namespace si = platform::single_instance;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::TestApp;

// One run of the callback. The thread is judged inside the callback, because the test thread could
// not tell afterwards where it ran.
struct Call {
  std::vector<std::string> args;
  std::string cwd;
  bool on_event_loop = false;
};

class SingleInstancePlugin : public ::testing::Test {
 protected:
  // The returned callback writes into this fixture from the loop thread while the test reads from
  // its own, hence the mutex. It captures `this`, so an application using it must end before the
  // fixture does; the tests hold theirs as locals of the test body.
  fw::SecondInstanceCallback recorder() {
    return [this](const fw::AppRef& app, std::vector<std::string> args, std::string cwd) {
      std::lock_guard lock(mutex_);
      calls_.push_back({std::move(args), std::move(cwd), fw::on_event_loop_thread(app)});
      called_.notify_all();
    };
  }

  // TestApp throws if the build fails and returns only after start-up has run on the loop, so a
  // test that gets an instance back can launch against it at once.
  std::unique_ptr<TestApp> running_instance() {
    fw::AppBuilder builder;
    fw::register_plugin(builder, fw::make_single_instance_plugin(recorder()));
    return std::make_unique<TestApp>(std::move(builder));
  }

  // A launch in this process, with the given options; returns the exit code it asked for.
  std::optional<int> later_launch(fw::SingleInstanceOptions options) {
    std::optional<int> exit_code;
    // Notes the code instead of ending the test process. The captured local stays valid because
    // build_app runs before this function returns; if no exit is asked for, the result is empty.
    options.exit_process = [&exit_code](int code) { exit_code = code; };
    fw::AppBuilder builder;
    fw::register_plugin(builder, fw::make_single_instance_plugin(
                                     [](const fw::AppRef&, std::vector<std::string>, std::string) {
                                       ADD_FAILURE()
                                           << "a later launch never runs the callback itself";
                                     },
                                     std::move(options)));
    auto built = fw::build_app(std::move(builder), TestApp::default_context(),
                               std::make_unique<testing_support::HeadlessBackend>());
    // The replaced exit_process returns, unlike a real exit, so the build itself has to fail for
    // the launch to stop here.
    EXPECT_FALSE(built.ok()) << "a launch that handed over must not go on to build";
    return exit_code;
  }

  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Checks the list before sleeping, so a call recorded earlier is found too. Waiting gives up the
  // mutex, which lets the recorder in; after 10 seconds without a call the result is empty.
  std::optional<Call> wait_for_call() {
    std::unique_lock lock(mutex_);
    if (!called_.wait_for(lock, 10s, [this] { return !calls_.empty(); })) return std::nullopt;
    return calls_.front();
  }

  // Declared first among the members, so the runtime folder is in the environment before a test
  // body starts and goes after the other members.
  single_instance_test::TempRuntimeDir runtime_;
  std::mutex mutex_;
  std::condition_variable called_;
  std::vector<Call> calls_;
};

TEST_F(SingleInstancePlugin, ARealLaterLaunchReachesTheCallbackOnTheEventLoop) {
  auto app = running_instance();
  ChildProcess launch(
      {SINGLE_INSTANCE_LAUNCH_HELPER, "brisqueltane://callback?code=1", "caf\xFF"},
      {{"XDG_RUNTIME_DIR", runtime_.path().string()}, {"DESKTOP_STARTUP_ID", "host_TIME1"}});
  const auto code = launch.wait_for_exit(20s);
  ASSERT_TRUE(code.has_value()) << "the later launch did not end";
  EXPECT_EQ(*code, 0) << launch.output();
  // It ended only once the callback had run.
  const auto seen = calls();
  // calls() does not wait, so a launch that ended before its callback ran could show up here as an
  // empty list.
  ASSERT_EQ(seen.size(), 1u) << launch.output();
  // The byte FF cannot occur in UTF-8. It arrives as EF BF BD, the encoding of the replacement
  // character U+FFFD, while the valid "caf" before it is kept.
  EXPECT_EQ(seen[0].args,
            (std::vector<std::string>{SINGLE_INSTANCE_LAUNCH_HELPER,
                                      "brisqueltane://callback?code=1", "caf\xEF\xBF\xBD"}));
  // ChildProcess does not change the folder, so the helper inherits the one this test runs in.
  EXPECT_EQ(seen[0].cwd, std::filesystem::current_path().string());
  EXPECT_TRUE(seen[0].on_event_loop);
  EXPECT_TRUE(app->backend().trays().empty());
}

TEST_F(SingleInstancePlugin, TheWindowTakesTheFocusWithTheLaunchsActivationToken) {
  fw::AppBuilder builder;
  fw::register_plugin(
      builder, fw::make_single_instance_plugin(
                   [this](const fw::AppRef& app, std::vector<std::string> args, std::string cwd) {
                     // The focus comes before the recording, so once wait_for_call() returns, the
                     // token has already been used.
                     if (auto window = fw::get_webview_window(app, "main")) {
                       (void)fw::focus_window(*window);
                     }
                     recorder()(app, std::move(args), std::move(cwd));
                   }));
  TestApp app(std::move(builder));
  ChildProcess launch(
      {SINGLE_INSTANCE_LAUNCH_HELPER, "brisqueltane://x"},
      {{"XDG_RUNTIME_DIR", runtime_.path().string()}, {"XDG_ACTIVATION_TOKEN", "token-42"}});
  ASSERT_EQ(launch.wait_for_exit(20s), std::optional<int>(0)) << launch.output();
  ASSERT_TRUE(wait_for_call().has_value());
  // The token was for that hand-over only: a later focus carries none.
  app.on_loop([&] { (void)fw::focus_window(*fw::get_webview_window(app.app(), "main")); });
  // The first focus takes "token-42" and leaves the backend's stored token empty, so the second
  // one records "".
  EXPECT_EQ(app.backend().focus_tokens("main"), (std::vector<std::string>{"token-42", ""}));
}

TEST_F(SingleInstancePlugin, ALaterLaunchHandsOverAndEndsWithZero) {
  auto app = running_instance();
  fw::SingleInstanceOptions options;
  options.arguments = std::vector<std::string>{"/opt/talvexia/talvexia", "brisqueltane://x"};
  options.working_folder = "/home/ada";
  // Both launches live in this process: the running instance has its own loop thread, so it can
  // serve the hand-over while the test thread is inside later_launch. An empty result, meaning no
  // exit was asked for, would fail this comparison too.
  EXPECT_EQ(later_launch(std::move(options)), 0);
  const auto call = wait_for_call();
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->args, (std::vector<std::string>{"/opt/talvexia/talvexia", "brisqueltane://x"}));
  EXPECT_EQ(call->cwd, "/home/ada");
}

TEST_F(SingleInstancePlugin, ALaterLaunchThatCannotHandOverSaysSoAndEndsWithOne) {
  // This must be the identifier in TestApp::default_context(); with another one the test would
  // hold a lock that the launches do not look at.
  auto location = si::prepare_instance_location("ai.talvexia.windows");
  ASSERT_TRUE(location.ok()) << location.error();
  const std::string line =
      "[SingleInstance] Could not hand this launch over to the running instance: "
      "it is not listening\n";
  fw::SingleInstanceOptions no_waiting;
  // Returns at once, so the launches made in this process spend no real time pausing. later_launch
  // takes its options by value, which lets both cases below reuse these.
  no_waiting.hand_over.pause = [](std::chrono::milliseconds) {};
  {
    SCOPED_TRACE("the lock is held, but nobody listens (an instance hanging in its start)");
    // Held until the end of the block. Were it let go earlier, the later launch could become the
    // running instance itself and its build would succeed.
    auto lock = si::InstanceLock::try_acquire(location->lock_file);
    ASSERT_TRUE(lock.ok() && lock.value().has_value());
    testing::internal::CaptureStderr();
    EXPECT_EQ(later_launch(no_waiting), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  }
  {
    SCOPED_TRACE("the running instance's socket was removed");
    auto app = running_instance();
    // Only the socket's name goes. The instance keeps running and holds the lock, so the later
    // launch can neither take its place nor reach it.
    std::filesystem::remove(location->socket_file);
    testing::internal::CaptureStderr();
    EXPECT_EQ(later_launch(no_waiting), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    EXPECT_TRUE(calls().empty());
  }
  {
    SCOPED_TRACE("a real launch ends the process with 1 and the line on standard error");
    auto lock = si::InstanceLock::try_acquire(location->lock_file);
    ASSERT_TRUE(lock.ok() && lock.value().has_value());
    // The helper is a separate program that no_waiting does not reach, which is why the deadline
    // is generous.
    ChildProcess launch({SINGLE_INSTANCE_LAUNCH_HELPER, "brisqueltane://callback?code=1"},
                        {{"XDG_RUNTIME_DIR", runtime_.path().string()}});
    EXPECT_EQ(launch.wait_for_exit(20s), std::optional<int>(1)) << launch.output();
    // The child's standard output and standard error share one log, so equality also shows that it
    // printed nothing else on either.
    EXPECT_EQ(launch.output(), line);
  }
}

TEST_F(SingleInstancePlugin, AnInstanceThatCannotListenLetsGoOfTheLockAndSaysWhy) {
  auto location = si::prepare_instance_location("ai.talvexia.windows");
  ASSERT_TRUE(location.ok()) << location.error();
  // A folder where the socket belongs cannot be replaced.
  std::filesystem::create_directories(location->socket_file / "in-the-way");
  // Capturing starts before the instance does, because the message is written during start-up. The
  // entry inside the folder keeps it from being removed as an empty one.
  testing::internal::CaptureStderr();
  auto app = running_instance();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Is a directory"), std::string::npos) << said;
  EXPECT_NE(said.find("the instance lock is released"), std::string::npos) << said;
  // `app` is still alive here, so a free lock was released during start-up and not by its
  // destruction.
  auto lock = si::InstanceLock::try_acquire(location->lock_file);
  ASSERT_TRUE(lock.ok()) << lock.error();
  EXPECT_TRUE(lock.value().has_value()) << "the instance kept a lock nobody listens behind";
}

TEST_F(SingleInstancePlugin, AnInstanceWhoseLoopHasEndedLeavesLockAndSocketFree) {
  auto location = si::prepare_instance_location("ai.talvexia.windows");
  ASSERT_TRUE(location.ok()) << location.error();
  auto app = running_instance();
  // Shows that the socket was there at first; without this the check for its absence below could
  // pass for an instance that never listened.
  ASSERT_TRUE(std::filesystem::exists(location->socket_file));
  // The program ends without unwinding once its loop is over: nothing may be left to destructors.
  fw::exit_app(app->app(), 0);
  // The exit code is in once run_app_loop has returned.
  ASSERT_TRUE(testing_support::wait_until([&] { return app->exit_code() == 0; }, 10s));
  // The TestApp still exists, so these checks see what the end of the loop cleaned up, not what
  // destructors did. Its exit code starts at -1, so the 0 awaited above can only come from
  // run_app_loop.
  EXPECT_FALSE(std::filesystem::exists(location->socket_file));
  auto lock = si::InstanceLock::try_acquire(location->lock_file);
  ASSERT_TRUE(lock.ok()) << lock.error();
  EXPECT_TRUE(lock.value().has_value());
}

TEST_F(SingleInstancePlugin, AnInstanceThatEndsLeavesLockAndSocketFree) {
  auto location = si::prepare_instance_location("ai.talvexia.windows");
  ASSERT_TRUE(location.ok()) << location.error();
  {
    // Leaving this block runs ~TestApp, which quits the loop and joins its thread, so the checks
    // below need no waiting.
    auto app = running_instance();
    EXPECT_TRUE(std::filesystem::exists(location->socket_file));
  }
  EXPECT_FALSE(std::filesystem::exists(location->socket_file));
  auto lock = si::InstanceLock::try_acquire(location->lock_file);
  ASSERT_TRUE(lock.ok()) << lock.error();
  EXPECT_TRUE(lock.value().has_value());
}

}  // namespace
