// What the hand-over's two sides share on Linux: an owned file descriptor,
// the Unix socket address of a path, and the check that a peer is this user.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <optional>

namespace platform::single_instance {

// A file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept;
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// The address of a socket file; nothing when the path does not fit.
std::optional<sockaddr_un> unix_socket_address(const std::filesystem::path& path);

// Whether the process at the other end of a connected Unix socket runs as
// this process's effective user (SO_PEERCRED).
bool peer_is_same_user(int connected_fd);

}  // namespace platform::single_instance
