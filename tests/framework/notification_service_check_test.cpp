// The notification service check the web view's start takes its answer
// from: one question out at a time, each answer used once, and a question
// still out at the bound leaves no answer rather than a wait for the bus.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "framework/gtk/notification_service_check.h"

namespace {

using namespace std::chrono_literals;
using fw::NotificationServiceCheck;

TEST(NotificationServiceCheck, EachAnswerIsTakenOnceAndTheNextTakeAsksAgain) {
  auto asked = std::make_shared<std::atomic<int>>(0);
  NotificationServiceCheck check([asked] { return ++*asked == 1; }, 10s);
  check.start();
  check.start();  // already out: no second question
  EXPECT_EQ(check.take(), std::optional<bool>(true));
  EXPECT_EQ(asked->load(), 1);
  EXPECT_EQ(check.take(), std::optional<bool>(false));
  EXPECT_EQ(asked->load(), 2);
}

TEST(NotificationServiceCheck, AQuestionStillOutAtTheBoundGivesNoAnswer) {
  std::promise<void> taken;
  auto released = std::make_shared<std::promise<void>>();
  std::shared_future<void> release = released->get_future().share();
  auto answered = std::make_shared<std::promise<void>>();
  std::future<void> done = answered->get_future();
  // Lets the service answer once the take has returned, or after 5 s should
  // the take wait for it.
  std::thread releaser([&taken, released] {
    taken.get_future().wait_for(5s);
    released->set_value();
  });
  {
    NotificationServiceCheck check(
        [release, answered] {
          release.wait();
          answered->set_value();
          return true;
        },
        50ms);
    EXPECT_EQ(check.take(), std::nullopt);
  }
  taken.set_value();
  releaser.join();
  // The worker still answers after the check has gone, into the question it shares.
  EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
}

}  // namespace
