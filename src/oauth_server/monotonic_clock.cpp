#include "oauth_server/monotonic_clock.h"

namespace talvexia {
namespace {

class SteadyClock final : public MonotonicClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

std::shared_ptr<const MonotonicClock> steady_monotonic_clock() {
  // Stateless, so one shared instance is enough.
  static const auto clock = std::make_shared<const SteadyClock>();
  return clock;
}

}  // namespace talvexia
