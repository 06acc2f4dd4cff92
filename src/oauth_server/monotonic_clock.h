// The monotonic clock that the sign-in listener reads its time limits from.
// Production uses the steady clock; tests put in their own to step through
// the limits without waiting.
#pragma once

#include <chrono>
#include <memory>

namespace talvexia {

class MonotonicClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~MonotonicClock() = default;
  virtual time_point now() const = 0;
};

// The process's steady clock.
std::shared_ptr<const MonotonicClock> steady_monotonic_clock();

}  // namespace talvexia
