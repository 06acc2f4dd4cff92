#include "framework/gtk/notification_service_check.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "framework/runtime.h"

namespace fw {

struct NotificationServiceCheck::Question {
  std::chrono::steady_clock::time_point sent = std::chrono::steady_clock::now();
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<bool> answer;
};

NotificationServiceCheck::NotificationServiceCheck(Ask ask, std::chrono::milliseconds bound)
    : ask_(std::move(ask)), bound_(bound) {}

void NotificationServiceCheck::start() {
  if (out_) return;
  auto question = std::make_shared<Question>();
  out_ = question;
  // A hung service keeps its worker until the bus call times out; the
  // question outlives this object for as long as that takes.
  spawn_task([question, ask = ask_] {
    const bool answer = ask();
    {
      std::lock_guard lock(question->mutex);
      question->answer = answer;
    }
    question->answered.notify_all();
  });
}

std::optional<bool> NotificationServiceCheck::take() {
  start();
  auto question = std::move(out_);
  std::unique_lock lock(question->mutex);
  question->answered.wait_until(lock, question->sent + bound_,
                                [&] { return question->answer.has_value(); });
  return question->answer;
}

}  // namespace fw
