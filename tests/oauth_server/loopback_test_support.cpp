/*
 * Helpers for the listener and server tests: a clock moved by hand, free and held ports, and small
 * blocking HTTP clients. The clock counts its reads under one lock, which lets a test wait until
 * another thread has seen a new time instead of sleeping. The port helpers test a port by binding
 * it, so their answer holds for that moment and no longer. The clients work on plain sockets, so
 * malformed or unfinished requests can be sent as they are. Waits that depend on another thread or
 * on the server have a real-time limit and then report failure.
 */
#include "loopback_test_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <utility>

namespace oauth_test {
namespace {

// Only a guard against a hung test; nothing is asserted about durations.
constexpr auto kSafetyLimit = std::chrono::seconds(20);

sockaddr_in loopback_address(std::uint16_t port, const char* address = "127.0.0.1") {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  // Takes a numeric IPv4 address; names are not resolved.
  inet_pton(AF_INET, address, &where.sin_addr);
  return where;
}

std::string lower(std::string text) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char can hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

// ---- FakeClock --------------------------------------------------------------

FakeClock::time_point FakeClock::now() const {
  std::lock_guard lock(mutex_);
  // Each read is counted in total and per thread, and wakes the waiters in wait_for_reads() and
  // wait_for_read_by().
  ++reads_;
  ++reads_by_thread_[std::this_thread::get_id()];
  changed_.notify_all();
  return now_;
}

// Returns the reads made before the change, taken under the same lock. If it returns 7,
// wait_for_reads(8) comes back once some thread has read the new time.
std::size_t FakeClock::set(std::chrono::nanoseconds since_start) {
  std::lock_guard lock(mutex_);
  now_ = kStart + since_start;
  return reads_;
}

std::size_t FakeClock::advance(std::chrono::nanoseconds step) {
  std::lock_guard lock(mutex_);
  now_ += step;
  return reads_;
}

std::size_t FakeClock::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

bool FakeClock::wait_for_reads(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Reads made before the call count too, so a thread that was quicker than the test is not
  // missed.
  return changed_.wait_for(lock, kSafetyLimit, [&] { return reads_ >= count; });
}

bool FakeClock::wait_for_read_by(std::thread::id thread) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kSafetyLimit, [&] { return reads_by_thread_.count(thread) > 0; });
}

// ---- ports -------------------------------------------------------------------

bool port_is_bindable(std::uint16_t port) {
  // SO_REUSEADDR is left unset, so a connection still lingering on the port can make it count as
  // taken.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto where = loopback_address(port);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
  ::close(fd);
  return bound;
}

std::uint16_t find_free_port_range(unsigned count) {
  // Test processes run in parallel: start each search somewhere else.
  static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  constexpr unsigned kLow = 20000;
  constexpr unsigned kHigh = 32000;
  for (int attempt = 0; attempt < 500; ++attempt) {
    // With count 10 the first port lies between 20000 and 31989, so the last is at most 31998,
    // below 32768 where Linux's ephemeral ports start by default. The count must stay under 12000,
    // or the divisor reaches zero.
    const unsigned first = kLow + random() % (kHigh - kLow - count);
    bool all_free = true;
    for (unsigned i = 0; i < count && all_free; ++i)
      all_free = port_is_bindable(static_cast<std::uint16_t>(first + i));
    if (all_free) return static_cast<std::uint16_t>(first);
  }
  // There is no return value for failure, so callers need not check for one.
  std::abort();
}

PortHolder::PortHolder(std::uint16_t port, const char* address) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto where = loopback_address(port, address);
  // Both bind and listen must succeed; otherwise fd_ goes back to -1, the mark for holding
  // nothing.
  if (fd_ >= 0 && (::bind(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
                   ::listen(fd_, 4) != 0)) {
    ::close(fd_);
    fd_ = -1;
  }
}

// The source is left with -1, so the port is closed once, by the new owner.
PortHolder::PortHolder(PortHolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PortHolder::~PortHolder() {
  if (fd_ >= 0) ::close(fd_);
}

// The descriptor still belongs to the server that opened it, so the caller must not close it. The
// result is -1 if nothing in this process listens on the port.
int find_listening_socket(std::uint16_t port) {
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    // Besides the standard streams this drops "." and "..", which atoi turns into 0.
    if (fd <= 2) continue;
    sockaddr_in where{};
    socklen_t length = sizeof where;
    int listening = 0;
    socklen_t flag_length = sizeof listening;
    // Accepted connections have the same local port as their listener; SO_ACCEPTCONN tells them
    // apart.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) == 0 &&
        where.sin_family == AF_INET && ntohs(where.sin_port) == port &&
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) == 0 && listening) {
      found = fd;
      break;
    }
  }
  ::closedir(fds);
  return found;
}

bool wait_until_port_bindable(std::uint16_t port) {
  const auto give_up = std::chrono::steady_clock::now() + kSafetyLimit;
  while (!port_is_bindable(port)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// ---- raw HTTP ------------------------------------------------------------------

RawResponse send_raw(std::uint16_t port, const std::string& request, bool head) {
  RawResponse response;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return response;
  const auto where = loopback_address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    ::close(fd);
    return response;
  }
  for (std::size_t sent = 0; sent < request.size();) {
    // One call may take just part of the request, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error instead of a signal that would kill the test process. After an error the reply
    // is still read, as the server may have answered early.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }

  std::string data;
  std::optional<std::size_t> body_at;
  std::size_t body_length = 0;
  const auto give_up = std::chrono::steady_clock::now() + kSafetyLimit;
  while (std::chrono::steady_clock::now() < give_up) {
    // Checked before polling, so a complete answer returns at once even if the server keeps the
    // connection open.
    if (body_at && data.size() >= *body_at + body_length) break;
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
    if (!body_at) {
      const auto end = data.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      body_at = end + 4;
      std::size_t line_start = data.find("\r\n") + 2;
      // Reads the number after the first space: "HTTP/1.1 404 Not Found" gives 404.
      response.status = std::atoi(data.c_str() + data.find(' ') + 1);
      while (line_start < end) {
        const auto line_end = data.find("\r\n", line_start);
        const std::string line = data.substr(line_start, line_end - line_start);
        const auto colon = line.find(':');
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        response.headers[lower(line.substr(0, colon))] = value;
        // The last header's line break is the start of the blank line, so this moves past end and
        // stops the loop.
        line_start = line_end + 2;
      }
      const auto length = response.headers.find("content-length");
      body_length = head || length == response.headers.end() ? 0 : std::stoul(length->second);
    }
  }
  ::close(fd);
  // The loop also ends on a close or at the time limit, so completeness is checked again. A
  // cut-off answer keeps its status but leaves received unset.
  if (body_at && data.size() >= *body_at + body_length) {
    response.received = true;
    response.body = data.substr(*body_at, body_length);
  }
  return response;
}

void send_and_close(std::uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const auto where = loopback_address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0) {
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  ::close(fd);
}

// The caller owns the open connection; an empty descriptor means it could not be made.
platform::UniqueFd connect_idle(std::uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const auto where = loopback_address(port);
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0)
    return {};
  return fd;
}

bool server_closes_after(std::uint16_t port, const std::string& bytes) {
  auto fd = connect_idle(port);
  if (!fd || ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return false;
  ::shutdown(fd.get(), SHUT_WR);
  // Any reply is read and dropped until the server closes. A reset counts as closing too, while
  // ten seconds without a byte counts as still open.
  for (;;) {
    pollfd polled{fd.get(), POLLIN, 0};
    if (::poll(&polled, 1, 10000) <= 0) return false;  // still open
    char buffer[512];
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

// The target is put into the request line unchanged, so the caller must have encoded it already.
RawResponse http_get(std::uint16_t port, const std::string& target, const std::string& host) {
  return send_raw(port, "GET " + target + " HTTP/1.1\r\nHost: " + host + ":" +
                            std::to_string(port) + "\r\n\r\n");
}

}  // namespace oauth_test
