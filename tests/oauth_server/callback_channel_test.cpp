/*
 * Checks the one-shot hand-over of a sign-in callback's outcome, in two forms. With the channel, a
 * receiver waits until a value arrives, the sender is released or the deadline passes; with the
 * answering sender, nobody waits and a function is called instead. Both deliver at most one value
 * and report a missing one as an empty optional. Deadlines are judged by a fake clock the tests
 * move, while waits on futures use real time merely as a limit against hanging.
 */
#include "oauth_server/callback_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <vector>
#include <thread>

#include "loopback_test_support.h"

namespace talvexia {
namespace {

using namespace std::chrono_literals;
using oauth_test::FakeClock;

// Real time between two looks at the fake clock; short, so that a moved clock is noticed soon.
constexpr auto kRecheck = std::chrono::milliseconds(1);

// The clock stands at 400 s, 90 s past the deadline, yet the value wins: the receiver must look
// for a value before it gives up.
TEST(CallbackChannel, AValueAlreadySentIsTakenEvenWhenTheDeadlineHasPassed) {
  FakeClock clock;
  auto [sender, receiver] = make_callback_channel();
  ASSERT_TRUE(sender.send(std::string("http://localhost:3000/callback?code=1")));
  clock.set(400s);
  auto outcome = receiver.receive_until(clock, FakeClock::kStart + 310s, kRecheck);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->ok());
  EXPECT_EQ(outcome->value(), "http://localhost:3000/callback?code=1");
}

TEST(CallbackChannel, CarriesOneValueOnly) {
  FakeClock clock;
  auto [sender, receiver] = make_callback_channel();
  EXPECT_TRUE(sender.send(fw::make_error("first")));
  // The second send reports false and must not replace the value still waiting to be taken.
  EXPECT_FALSE(sender.send(fw::make_error("second")));
  auto outcome = receiver.receive_until(clock, FakeClock::kStart + 1s, kRecheck);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->error(), "first");
  // The sender is still alive but has nothing more: the wait ends at the deadline.
  clock.set(1s);
  EXPECT_FALSE(receiver.receive_until(clock, FakeClock::kStart + 1s, kRecheck).has_value());
}

TEST(CallbackChannel, ASenderReleasedWithoutAValueEndsTheWaitAtOnce) {
  FakeClock clock;  // never moves: only the release can end the wait
  auto [sender, receiver] = make_callback_channel();
  // The init-capture refers to the receiver outside, which outlives the task: the future is
  // destroyed first, and its destructor waits for the task.
  auto waiting = std::async(std::launch::async, [&receiver = receiver, &clock] {
    return receiver.receive_until(clock, FakeClock::kStart + 310s, std::chrono::hours(1));
  });
  { CallbackSender gone = std::move(sender); }
  // The recheck interval is an hour, so a wait that ends within 20 s was woken by the release and
  // not by polling.
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(waiting.get().has_value());
}

TEST(CallbackChannel, TheDeadlineHasPassedWhenTheClockReadsItOrLater) {
  FakeClock clock;
  auto [sender, receiver] = make_callback_channel();
  const auto deadline = FakeClock::kStart + 310s;
  auto waiting = std::async(std::launch::async, [&receiver = receiver, &clock, deadline] {
    return receiver.receive_until(clock, deadline, kRecheck);
  });
  const auto mark = clock.set(310s - 1ns);
  // One read could still be followed by giving up; a second read at the same time shows that the
  // first did not end the wait.
  ASSERT_TRUE(clock.wait_for_reads(mark + 2));
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "ended before the deadline";
  clock.set(310s);
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(waiting.get().has_value());
}

TEST(CallbackChannel, ASendAfterTheReceiverIsGoneFails) {
  auto [sender, receiver] = make_callback_channel();
  { CallbackReceiver gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(std::string("http://localhost:3000/callback?code=1")));
}

// ---- a sender that answers the command itself -------------------------------------

struct Answers {
  // One entry per call of the recorder; an empty optional means the sender ended without a value.
  std::vector<std::optional<CallbackOutcome>> seen;
  // The function keeps a pointer to this object, so Answers must outlive the sender and stay where
  // it is. Each block below declares it before the sender for that reason.
  std::function<void(std::optional<CallbackOutcome>)> recorder() {
    return [this](std::optional<CallbackOutcome> outcome) { seen.push_back(std::move(outcome)); };
  }
};

TEST(AnsweringSender, AnswersOnceWithTheValueOrWithNothingAtTheDeadlineOrRelease) {
  const auto deadline = FakeClock::kStart + 310s;
  {
    Answers answers;
    auto sender = make_answering_sender(answers.recorder(), deadline);
    // One nanosecond early changes nothing: the deadline is still set and the send below succeeds.
    sender.expire_if_due(deadline - 1ns);
    EXPECT_EQ(sender.deadline(), deadline);
    EXPECT_TRUE(sender.send(std::string("http://localhost:3000/callback?code=1")));
    EXPECT_FALSE(sender.send(std::string("again")));
    EXPECT_EQ(sender.deadline(), std::nullopt);
    ASSERT_EQ(answers.seen.size(), 1u);
    ASSERT_TRUE(answers.seen[0].has_value() && answers.seen[0]->ok());
    EXPECT_EQ(answers.seen[0]->value(), "http://localhost:3000/callback?code=1");
  }
  {
    Answers answers;
    {
      auto sender = make_answering_sender(answers.recorder(), deadline);
      // Exactly at the deadline counts as due, as it does for the channel.
      sender.expire_if_due(deadline);
      EXPECT_EQ(sender.deadline(), std::nullopt);
      EXPECT_FALSE(sender.send(std::string("too late")));
    }
    // Counted after the sender is gone: its release must not add a second answer to the one given
    // at expiry.
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_FALSE(answers.seen[0].has_value());
  }
  {
    Answers answers;
    { auto released = make_answering_sender(answers.recorder(), deadline); }
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_FALSE(answers.seen[0].has_value());
  }
}

}  // namespace
}  // namespace talvexia
