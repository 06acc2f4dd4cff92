// Whether a notification service answers, asked on a worker so that the event
// loop never waits on the session bus: the backend asks as it starts, and a
// web process starting takes the answer, waiting at most for what is left of
// a short bound after the question went out.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace fw {

class NotificationServiceCheck {
 public:
  using Ask = std::function<bool()>;

  // Long enough for a service the bus has to start first, short enough not
  // to be felt when the service hangs.
  static constexpr std::chrono::milliseconds kDefaultBound{200};

  explicit NotificationServiceCheck(Ask ask, std::chrono::milliseconds bound = kDefaultBound);
  NotificationServiceCheck(const NotificationServiceCheck&) = delete;
  NotificationServiceCheck& operator=(const NotificationServiceCheck&) = delete;

  // Sends the question to a worker, unless one is already out.
  void start();

  // The answer to the question out (sent now if none is), or nothing when it
  // is not in by the bound. Either way the question is used up: the next
  // call asks the bus again.
  std::optional<bool> take();

 private:
  struct Question;

  Ask ask_;
  std::chrono::milliseconds bound_;
  std::shared_ptr<Question> out_;  // shared with the worker answering it
};

}  // namespace fw
