// Helpers for the sign-in listener's tests: a clock the test moves by hand,
// free port ranges, sockets that hold ports, and a plain HTTP client that
// writes requests byte for byte.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "oauth_server/monotonic_clock.h"
#include "platform/unique_fd.h"

namespace oauth_test {

// Stands still until the test moves it; counts its reads.
class FakeClock final : public talvexia::MonotonicClock {
 public:
  static constexpr time_point kStart = time_point(std::chrono::hours(1000));

  time_point now() const override;

  // Moves the clock to kStart + since_start; returns the reads so far.
  std::size_t set(std::chrono::nanoseconds since_start);
  // Moves the clock on by `step`; returns the reads so far.
  std::size_t advance(std::chrono::nanoseconds step);
  std::size_t reads() const;
  // Waits until the clock has been read `count` times in all; false if that
  // does not happen within a generous safety limit.
  bool wait_for_reads(std::size_t count) const;
  // Waits until `thread` has read the clock at least once.
  bool wait_for_read_by(std::thread::id thread) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  time_point now_ = kStart;
  mutable std::size_t reads_ = 0;
  mutable std::map<std::thread::id, std::size_t> reads_by_thread_;
};

// `count` consecutive ports that nothing holds at the moment (chosen away
// from the usual development ports and the ephemeral range).
std::uint16_t find_free_port_range(unsigned count);

// Whether a plain socket (no address reuse, as the listener uses) can bind
// 127.0.0.1:port right now.
bool port_is_bindable(std::uint16_t port);

// A listening socket that holds a port the way another program would.
class PortHolder {
 public:
  explicit PortHolder(std::uint16_t port, const char* address = "127.0.0.1");
  PortHolder(PortHolder&& other) noexcept;
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  ~PortHolder();
  bool holds() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct RawResponse {
  bool received = false;  // false when the connection failed or closed early
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Sends `request` byte for byte to 127.0.0.1:port and reads one answer; the
// client closes the connection first, as a browser tab finally does.
RawResponse send_raw(std::uint16_t port, const std::string& request, bool head = false);

// Sends `bytes` and closes at once, answer or not.
void send_and_close(std::uint16_t port, const std::string& bytes);

// A connection to 127.0.0.1:port that sends nothing; empty when it cannot connect.
platform::UniqueFd connect_idle(std::uint16_t port);

// Sends `bytes`, ends the sending side and reads until the server closes the
// connection: true when it does within 10 s (it is done with everything it
// read), false when it keeps the connection open.
bool server_closes_after(std::uint16_t port, const std::string& bytes);

// A plain GET of `target` with a Host header naming `host`.
RawResponse http_get(std::uint16_t port, const std::string& target,
                     const std::string& host = "localhost");

// The descriptor of this process's socket listening on 127.0.0.1:port, or -1.
int find_listening_socket(std::uint16_t port);

// For the few places where a detached listener finishes on its own.
bool wait_until_port_bindable(std::uint16_t port);

}  // namespace oauth_test
