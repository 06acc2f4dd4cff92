#include "oauth_server/callback_channel.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace talvexia {
namespace detail {

struct CallbackChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<CallbackOutcome> value;
  bool sent = false;
  bool sender_alive = true;
  bool receiver_alive = true;
  // An answering sender's command, in place of a receiver.
  std::function<void(std::optional<CallbackOutcome>)> answer;
  std::optional<MonotonicClock::time_point> deadline;

  // Runs the command's answer once, unlocked; afterwards sends fail.
  void answer_command(std::unique_lock<std::mutex>& lock, std::optional<CallbackOutcome> outcome) {
    auto once = std::move(answer);
    answer = nullptr;
    receiver_alive = false;
    deadline.reset();
    lock.unlock();
    if (once) once(std::move(outcome));
  }
};

}  // namespace detail

std::pair<CallbackSender, CallbackReceiver> make_callback_channel() {
  auto state = std::make_shared<detail::CallbackChannelState>();
  return {CallbackSender(state), CallbackReceiver(state)};
}

CallbackSender make_answering_sender(std::function<void(std::optional<CallbackOutcome>)> answer,
                                     MonotonicClock::time_point deadline) {
  auto state = std::make_shared<detail::CallbackChannelState>();
  state->answer = std::move(answer);
  state->deadline = deadline;
  return CallbackSender(state);
}

// ---- sender ---------------------------------------------------------------

CallbackSender& CallbackSender::operator=(CallbackSender&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

CallbackSender::~CallbackSender() { release(); }

void CallbackSender::release() {
  if (!state_) return;
  {
    std::unique_lock lock(state_->mutex);
    state_->sender_alive = false;
    if (state_->answer) state_->answer_command(lock, std::nullopt);
  }
  state_->changed.notify_all();
  state_.reset();
}

bool CallbackSender::send(CallbackOutcome outcome) {
  if (!state_) return false;
  {
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive || state_->sent) return false;
    state_->sent = true;
    if (state_->answer) {
      state_->answer_command(lock, std::move(outcome));
      return true;
    }
    state_->value.emplace(std::move(outcome));
  }
  state_->changed.notify_all();
  return true;
}

std::optional<MonotonicClock::time_point> CallbackSender::deadline() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  return state_->deadline;
}

void CallbackSender::expire_if_due(MonotonicClock::time_point now) {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  if (!state_->answer || !state_->deadline || now < *state_->deadline) return;
  state_->answer_command(lock, std::nullopt);
}

// ---- receiver -------------------------------------------------------------

CallbackReceiver& CallbackReceiver::operator=(CallbackReceiver&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

CallbackReceiver::~CallbackReceiver() { release(); }

void CallbackReceiver::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->value.reset();
  }
  state_.reset();
}

std::optional<CallbackOutcome> CallbackReceiver::receive_until(const MonotonicClock& clock,
                                                               MonotonicClock::time_point deadline,
                                                               std::chrono::nanoseconds recheck) {
  if (!state_) return std::nullopt;
  std::unique_lock lock(state_->mutex);
  for (;;) {
    if (state_->value) {
      auto outcome = std::move(*state_->value);
      state_->value.reset();
      return outcome;
    }
    if (!state_->sender_alive) return std::nullopt;
    const auto now = clock.now();
    if (now >= deadline) return std::nullopt;
    const auto slice = std::min<std::chrono::nanoseconds>(deadline - now, recheck);
    state_->changed.wait_for(lock, slice);
  }
}

}  // namespace talvexia
