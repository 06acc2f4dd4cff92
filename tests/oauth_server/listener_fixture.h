// The fixture the listener's tests share: a headless application that hears
// "oauth-listener-ready", a hand-moved clock, a free port range, and ways to
// run the command or the listener thread itself.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "loopback_test_support.h"
#include "oauth_server/callback_listener.h"
#include "support/headless_backend.h"

namespace oauth_test {

using namespace std::chrono_literals;

// Only guards against a hung test.
inline constexpr auto kSafetyLimit = 20s;

// Collects the ready events the native side hears, in order.
class ReadyEvents {
 public:
  explicit ReadyEvents(const fw::AppRef& app) : app_(app) {
    id_ = fw::listen_event(app_, std::string(talvexia::kListenerReadyEvent),
                           [this](const fw::Event& event) {
                             if (on_event_) on_event_();
                             std::lock_guard lock(mutex_);
                             payloads_.push_back(event.payload);
                             changed_.notify_all();
                           });
  }
  ~ReadyEvents() { fw::unlisten_event(app_, id_); }

  // Runs on the listener thread inside the emission, before its clock starts.
  // Set it before starting a listener.
  void on_event(std::function<void()> hook) { on_event_ = std::move(hook); }

  // The port of the n-th event (0-based), once it has come.
  std::uint16_t port(std::size_t n = 0) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kSafetyLimit, [&] { return payloads_.size() > n; })) {
      ADD_FAILURE() << "no ready event";
      return 0;
    }
    return payloads_[n].get<std::uint16_t>();
  }

  std::vector<fw::Json> payloads() {
    std::lock_guard lock(mutex_);
    return payloads_;
  }

 private:
  fw::AppRef app_;
  fw::EventListenerId id_ = 0;
  std::function<void()> on_event_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<fw::Json> payloads_;
};

class CallbackListenerTest : public ::testing::Test {
 protected:
  CallbackListenerTest() : events_(test_app_.app()) {
    settings_.first_port = find_free_port_range(10);
    settings_.clock = clock_;
    settings_.wait_slice = 1ms;
  }

  // The command, as the launcher runs it, on a thread of its own.
  std::future<fw::Result<std::string>> start_command() {
    return std::async(std::launch::async, [this] {
      {
        std::lock_guard lock(command_thread_mutex_);
        command_thread_ = std::this_thread::get_id();
      }
      return talvexia::wait_for_oauth_callback(test_app_.app(), settings_);
    });
  }

  static fw::Result<std::string> finish(std::future<fw::Result<std::string>>& command) {
    if (command.wait_for(kSafetyLimit) != std::future_status::ready)
      return fw::make_error("the command hung");
    return command.get();
  }

  // The listener thread run directly, so that the test sees it end.
  class DirectRun {
   public:
    DirectRun(talvexia::CallbackReceiver receiver, std::thread thread,
              std::shared_ptr<FakeClock> clock)
        : receiver_(std::move(receiver)), thread_(std::move(thread)), clock_(std::move(clock)) {}
    DirectRun(DirectRun&&) = default;
    ~DirectRun() {
      if (thread_.joinable()) end_by_time_limit();
    }

    // Its outcome, once it has ended by itself (and released its server).
    std::optional<talvexia::CallbackOutcome> outcome() {
      auto steady = talvexia::steady_monotonic_clock();
      auto outcome = receiver_.receive_until(*steady, steady->now() + kSafetyLimit, 10ms);
      if (!outcome) {
        ADD_FAILURE() << "the listener did not end";
        end_by_time_limit();
        return std::nullopt;
      }
      thread_.join();
      return outcome;
    }

    // Moves its clock past the limit and waits for it to end.
    void end_by_time_limit() {
      clock_->advance(std::chrono::hours(1));
      thread_.join();
    }

   private:
    talvexia::CallbackReceiver receiver_;
    std::thread thread_;
    std::shared_ptr<FakeClock> clock_;
  };

  DirectRun run_listener_directly() {
    auto [sender, receiver] = talvexia::make_callback_channel();
    std::thread thread(
        [app = test_app_.app(), sender = std::move(sender), settings = settings_]() mutable {
          talvexia::run_callback_server(std::move(app), std::move(sender), settings);
        });
    return DirectRun(std::move(receiver), std::move(thread), clock_);
  }

  std::uint16_t port(unsigned offset) const {
    return static_cast<std::uint16_t>(settings_.first_port + offset);
  }

  testing_support::TestApp test_app_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  talvexia::CallbackListenerSettings settings_;
  ReadyEvents events_;
  std::mutex command_thread_mutex_;
  std::thread::id command_thread_;
};

}  // namespace oauth_test
