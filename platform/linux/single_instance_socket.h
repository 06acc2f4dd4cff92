// What the hand-over's two sides share on Linux: an owned file descriptor,
// the Unix socket address of a path, and the check that a peer is this user.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <optional>

#include "platform/unique_fd.h"

namespace platform::single_instance {

using platform::UniqueFd;


// The address of a socket file; nothing when the path does not fit.
std::optional<sockaddr_un> unix_socket_address(const std::filesystem::path& path);

// Whether the process at the other end of a connected Unix socket runs as
// this process's effective user (SO_PEERCRED).
bool peer_is_same_user(int connected_fd);

}  // namespace platform::single_instance
