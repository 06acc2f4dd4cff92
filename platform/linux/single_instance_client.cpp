// The later launch's side: find the running instance's socket, check it is
// this user's, send the frame and wait for the answer, all within set limits.
#include <poll.h>

#include <cerrno>
#include <thread>

#include "platform/linux/single_instance_socket.h"
#include "platform/single_instance.h"

namespace platform::single_instance {
namespace {

using Clock = std::chrono::steady_clock;

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Waits for `events` on `fd` until the deadline; false when it passed.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd polled{fd, events, 0};
    const int timeout = milliseconds_until(deadline);
    const int ready = ::poll(&polled, 1, timeout);
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && Clock::now() < deadline) continue;  // woke early on a long limit
    return false;
  }
}

UniqueFd connect_once(const sockaddr_un& address) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  // A Unix socket connects at once or not at all (a full backlog counts as not yet).
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return {};
  return fd;
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline))
      continue;
    return false;
  }
  return true;
}

}  // namespace

HandOverOutcome hand_over(const std::filesystem::path& socket_file, std::uint32_t tag,
                          std::string_view data, const ActivationToken& activation,
                          const HandOverOptions& options) {
  const auto address = unix_socket_address(socket_file);
  if (!address) return HandOverOutcome::NoInstance;
  UniqueFd fd;
  for (int attempt = 0; attempt < options.tries && !fd; ++attempt) {
    if (attempt > 0) {
      if (options.pause) {
        options.pause(options.interval);
      } else {
        std::this_thread::sleep_for(options.interval);
      }
    }
    fd = connect_once(*address);
  }
  if (!fd) return HandOverOutcome::NoInstance;
  // The arguments may carry sign-in links: they go to this user only.
  if (!peer_is_same_user(fd.get())) return HandOverOutcome::PeerRefused;

  const auto deadline = Clock::now() + options.reply_limit;
  if (!send_all(fd.get(), encode_frame(tag, data, activation), deadline))
    return HandOverOutcome::NotAcknowledged;
  while (wait_for(fd.get(), POLLIN, deadline)) {
    char answer = 0;
    const ssize_t n = ::recv(fd.get(), &answer, 1, 0);
    if (n == 1) return HandOverOutcome::Delivered;
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    break;  // closed unanswered
  }
  return HandOverOutcome::NotAcknowledged;
}

}  // namespace platform::single_instance
