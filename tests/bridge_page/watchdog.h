// Ends an app's loop with code 9 if the test has not ended it in time; gone
// with the test, so it keeps no handle of the app beyond it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/app_ref.h"

namespace testing_support {

class Watchdog {
 public:
  Watchdog(fw::AppRef app, std::chrono::seconds limit)
      : thread_([this, app = std::move(app), limit]() mutable {
          std::unique_lock lock(mutex_);
          if (!woken_.wait_for(lock, limit, [this] { return cancelled_; })) fw::exit_app(app, 9);
          app = fw::AppRef();
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    woken_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool cancelled_ = false;
  std::thread thread_;
};

}  // namespace testing_support
