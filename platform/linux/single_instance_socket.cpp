/*
 * Turns a path into a Unix socket address and compares a connected peer's user with this process's
 * own. Both fail closed: an unusable path gives no address, and credentials that cannot be read
 * count as another user.
 */
#include "platform/linux/single_instance_socket.h"

#include <unistd.h>

#include <cstring>

namespace platform::single_instance {

std::optional<sockaddr_un> unix_socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // Room for the terminating NUL: a path that fills sun_path is not portable.
  if (text.empty() || text.size() >= sizeof address.sun_path ||
      text.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  // The address started out zeroed, so the byte after the text is already the terminating NUL.
  std::memcpy(address.sun_path, text.data(), text.size());
  return address;
}

bool peer_is_same_user(int connected_fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(connected_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof credentials && credentials.uid == ::geteuid();
}

}  // namespace platform::single_instance
