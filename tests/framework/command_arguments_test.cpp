// The argument readers: exact keys, the optional forms, and the error texts
// the page sees for missing keys, wrong types and bytes payloads.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/command.h"

namespace {

// The command name matters to these tests because the argument readers put it into their error
// texts.
fw::CommandCall call_with(const std::string& json_args, std::string name = "show_windows_notification") {
  fw::CommandCall call;
  call.name = std::move(name);
  call.payload = fw::Json::parse(json_args);
  return call;
}

// Two rows of outcome share an empty value: with a null error the read succeeds and finds nothing,
// with an error text it must fail with exactly that text.
struct IntegerCase {
  const char* args;
  std::optional<std::int64_t> value;  // when the read succeeds
  const char* error;                  // else the full error text
};

TEST(IntegerArgument, AcceptsOnlyWholeNumbersInRange) {
  const std::string prefix = "invalid args `notificationId` for command `show_windows_notification`: ";
  // Both ends of the 64-bit range are accepted. One past the upper end is still an integer, so it
  // is called an invalid value and not an invalid type. 1e3 is whole in value, but JSON reads an
  // exponent as floating point, so it is refused as 1000.0.
  const IntegerCase cases[] = {
      {R"({})", std::nullopt, nullptr},
      {R"({"notificationId": null})", std::nullopt, nullptr},
      {R"({"notificationId": 42})", 42, nullptr},
      {R"({"notificationId": -9223372036854775808})", INT64_MIN, nullptr},
      {R"({"notificationId": 9223372036854775807})", INT64_MAX, nullptr},
      {R"({"notificationId": "42"})", std::nullopt, "invalid type: string \"42\", expected a 64-bit signed integer"},
      {R"({"notificationId": 42.0})", std::nullopt, "invalid type: floating point `42.0`, expected a 64-bit signed integer"},
      {R"({"notificationId": 1e3})", std::nullopt, "invalid type: floating point `1000.0`, expected a 64-bit signed integer"},
      {R"({"notificationId": 9223372036854775808})", std::nullopt,
       "invalid value: integer `9223372036854775808`, expected a 64-bit signed integer"},
      {R"({"notificationId": true})", std::nullopt, "invalid type: boolean `true`, expected a 64-bit signed integer"},
      {R"({"notificationId": [1]})", std::nullopt, "invalid type: sequence, expected a 64-bit signed integer"},
      {R"({"notificationId": {}})", std::nullopt, "invalid type: map, expected a 64-bit signed integer"},
      {R"({"NotificationId": 42})", std::nullopt, nullptr},  // keys match exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto call = call_with(c.args);
    auto read = fw::take_optional_integer_argument(call, "notificationId");
    if (c.error) {
      ASSERT_FALSE(read.ok());
      // The prefix names the argument and the command, and the row holds what follows it, so the
      // complete text the page would see is compared.
      EXPECT_EQ(read.error(), prefix + c.error);
    } else {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(read.value(), c.value);
    }
  }
}

TEST(StringArgument, RequiredAndOptionalForms) {
  auto call = call_with(R"({"title": "Hi", "imagePath": null, "jobUrl": 7})");
  EXPECT_EQ(fw::take_string_argument(call, "title").value(), "Hi");

  auto missing = fw::take_string_argument(call, "body");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `body` for command `show_windows_notification`: "
            "command show_windows_notification missing required key body");

  // The optional form treats an explicit null and an absent key alike: both read as nothing. A
  // value of the wrong type is still an error and does not fall back to nothing.
  EXPECT_EQ(fw::take_optional_string_argument(call, "imagePath").value(), std::nullopt);
  EXPECT_EQ(fw::take_optional_string_argument(call, "companyName").value(), std::nullopt);
  auto wrong = fw::take_optional_string_argument(call, "jobUrl");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(),
            "invalid args `jobUrl` for command `show_windows_notification`: invalid type: integer `7`, expected a string");

  // The required form keeps the two apart: null is present but of the wrong type, while an absent
  // key such as body above is reported as missing.
  auto null_required = fw::take_string_argument(call, "imagePath");
  ASSERT_FALSE(null_required.ok());
  EXPECT_EQ(null_required.error(),
            "invalid args `imagePath` for command `show_windows_notification`: invalid type: null, expected a string");
}

TEST(StringArgument, BytesPayloadIsRefusedWithItsOwnReason) {
  fw::CommandCall call;
  call.name = "save_credential";
  // Raw bytes have no keys to look up, so the error says this instead of claiming that the key is
  // missing.
  call.payload = std::vector<std::uint8_t>{1, 2, 3};
  auto read = fw::take_string_argument(call, "key");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(),
            "invalid args `key` for command `save_credential`: "
            "command save_credential expected a value for key key but the IPC call used a bytes payload");
}

TEST(CommandResponder, AnswersOnceAndNeverLeavesACallHanging) {
  // Declared outside the inner scopes because a responder may still call its sink while it is
  // being destroyed.
  std::vector<fw::Result<fw::Json>> answers;
  {
    fw::CommandResponder responder([&](fw::Result<fw::Json> r) { answers.push_back(std::move(r)); });
    EXPECT_TRUE(responder.respond(fw::Json(nullptr)));
    EXPECT_FALSE(responder.respond(fw::Json(true)));
  }
  // Counted after the responder is gone, so this covers both the refused second answer and the
  // destructor, which must add nothing once an answer was given.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok());

  answers.clear();
  { fw::CommandResponder dropped([&](fw::Result<fw::Json> r) { answers.push_back(std::move(r)); }); }
  ASSERT_EQ(answers.size(), 1u);
  // Destroying a responder that was not answered sends an error, so the caller waiting on the
  // other side is released.
  EXPECT_FALSE(answers[0].ok());
}

// A stand-in event loop: a thread that runs posted tasks and destroys them
// there. `post` returns only once the task has run and is gone, which is the
// worst case for a reference the answering thread still holds.
class LoopThread {
 public:
  LoopThread() : thread_([this] { run(); }) {}
  // The flag is set under the lock so that the wake-up cannot be missed. Tasks still queued are
  // run before the thread ends, as run() returns when the queue is empty.
  ~LoopThread() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  std::thread::id id() const { return thread_.get_id(); }
  // Must not be called from a task on the loop itself: busy_ stays true while that task runs, so
  // the wait would not end. With several callers, each also waits for the others' tasks.
  void post(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    changed_.notify_all();
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      // Set before the lock is released. The queue is already empty at this point, and without the
      // flag post would take the task for finished while it still runs.
      busy_ = true;
      lock.unlock();
      task();
      // Destroys the task and its captures on this thread, with the lock released and before busy_
      // is cleared. Left to the end of the loop body, they could still be alive when post returns.
      task = nullptr;
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool ending_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

// Stands for a page reply: writes down the thread that lets go of it.
struct ThreadBoundReply {
  // The promise must outlive the reply and serve one reply object alone, since setting it twice
  // throws, here from a destructor.
  explicit ThreadBoundReply(std::promise<std::thread::id>& released) : released(released) {}
  ~ThreadBoundReply() { released.set_value(std::this_thread::get_id()); }
  std::promise<std::thread::id>& released;
};

TEST(CommandResponder, AReplyBoundToTheLoopIsAnsweredAndReleasedThereOnEveryPath) {
  enum class Path { Answer, Error, Drop };
  for (const Path path : {Path::Answer, Path::Error, Path::Drop}) {
    SCOPED_TRACE(static_cast<int>(path));
    LoopThread loop;
    std::promise<std::thread::id> released;
    std::promise<std::thread::id> delivered_on;
    std::optional<fw::Result<fw::Json>> delivered;
    auto reply = std::make_shared<ThreadBoundReply>(released);
    // The first argument says how to get a task onto the loop, the second is the sink to run
    // there. The sink holds the reply, so letting go of the sink is what must also happen on the
    // loop.
    fw::CommandResponder responder(fw::sink_on_thread_of(
        [&loop](std::function<void()> task) { loop.post(std::move(task)); },
        [reply, &delivered, &delivered_on](fw::Result<fw::Json> outcome) {
          delivered = std::move(outcome);
          delivered_on.set_value(std::this_thread::get_id());
        }));
    // Leaves the sink as the sole owner. If the test kept its own reference, the reply would
    // outlive the checks and the wait on released would not end.
    reply.reset();
    // A worker answers, fails or lets the call go unanswered.
    std::thread([path, responder = std::move(responder)]() mutable {
      // On the Drop path neither line runs, and the responder is destroyed unanswered along with
      // the lambda that owns it. It then sends its own error text, checked at the end.
      if (path == Path::Answer) responder.respond(fw::Json("done"));
      if (path == Path::Error) responder.respond(fw::make_error("it failed"));
    }).join();
    EXPECT_EQ(delivered_on.get_future().get(), loop.id());
    EXPECT_EQ(released.get_future().get(), loop.id());
    ASSERT_TRUE(delivered.has_value());
    if (path == Path::Answer) {
      ASSERT_TRUE(delivered->ok());
      EXPECT_EQ(delivered->value(), fw::Json("done"));
    } else {
      ASSERT_FALSE(delivered->ok());
      EXPECT_EQ(delivered->error(),
                path == Path::Error ? "it failed" : "the command was dropped without an answer");
    }
  }
}

}  // namespace
