// The single-use channel that carries one listener run's outcome (the
// redirect URL or an error text) from the listener thread to the command
// waiting for it. Either end may go away first.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/result.h"
#include "oauth_server/monotonic_clock.h"

namespace talvexia {

// The redirect URL, or the error text the command rejects with.
using CallbackOutcome = fw::Result<std::string>;

namespace detail {
struct CallbackChannelState;
}

class CallbackSender {
 public:
  CallbackSender(CallbackSender&&) noexcept = default;
  CallbackSender& operator=(CallbackSender&&) noexcept;
  CallbackSender(const CallbackSender&) = delete;
  CallbackSender& operator=(const CallbackSender&) = delete;
  // Releasing the sender without a value wakes the receiver at once.
  ~CallbackSender();

  // Puts the one outcome in; false when the receiver is gone or a value was
  // already sent.
  bool send(CallbackOutcome outcome);

  // For a sender that answers the command itself: the instant at which the
  // command stops waiting, while it still waits; nothing otherwise.
  std::optional<MonotonicClock::time_point> deadline() const;
  // Once `now` has reached the deadline, the command is answered with nothing
  // and later sends fail, as when a receiver gives up.
  void expire_if_due(MonotonicClock::time_point now);

 private:
  friend std::pair<CallbackSender, class CallbackReceiver> make_callback_channel();
  friend CallbackSender make_answering_sender(
      std::function<void(std::optional<CallbackOutcome>)> answer,
      MonotonicClock::time_point deadline);
  explicit CallbackSender(std::shared_ptr<detail::CallbackChannelState> state)
      : state_(std::move(state)) {}
  void release();
  std::shared_ptr<detail::CallbackChannelState> state_;
};

class CallbackReceiver {
 public:
  CallbackReceiver(CallbackReceiver&&) noexcept = default;
  CallbackReceiver& operator=(CallbackReceiver&&) noexcept;
  CallbackReceiver(const CallbackReceiver&) = delete;
  CallbackReceiver& operator=(const CallbackReceiver&) = delete;
  // After this a send fails.
  ~CallbackReceiver();

  // Waits until a value arrives, the sender is released without one, or
  // `clock` reads `deadline` or later. A value already in the channel is
  // taken before the deadline is looked at. The clock is read again at
  // least every `recheck`, so a replaced clock is noticed without waiting.
  std::optional<CallbackOutcome> receive_until(const MonotonicClock& clock,
                                               MonotonicClock::time_point deadline,
                                               std::chrono::nanoseconds recheck);

 private:
  friend std::pair<CallbackSender, CallbackReceiver> make_callback_channel();
  explicit CallbackReceiver(std::shared_ptr<detail::CallbackChannelState> state)
      : state_(std::move(state)) {}
  void release();
  std::shared_ptr<detail::CallbackChannelState> state_;
};

std::pair<CallbackSender, CallbackReceiver> make_callback_channel();

// A sender with no receiver: `answer` runs once, on the sending thread, with
// the outcome sent, or with nothing when the deadline passes first (see
// `expire_if_due`) or the sender is released without a value. So nobody has
// to block a thread waiting for the outcome.
CallbackSender make_answering_sender(std::function<void(std::optional<CallbackOutcome>)> answer,
                                     MonotonicClock::time_point deadline);

}  // namespace talvexia
