// Where the running instance is found: private folders of this user, the lock
// file and the socket path named after the application identifier.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/single_instance_socket.h"
#include "platform/os_error.h"
#include "platform/single_instance.h"

namespace platform::single_instance {
namespace {

namespace fs = std::filesystem;
using platform::system_error_text;

// A folder only this user can enter: ours, a real directory, no group or
// other access. Anything else could let another user plant or read sockets.
bool is_private_folder(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

fw::Result<void> ensure_private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fw::make_error("cannot create " + folder.string() + ": " + system_error_text(errno));
  }
  if (!is_private_folder(folder))
    return fw::make_error(folder.string() + " is not a private folder of this user");
  return {};
}

// The identifier names files: it must be one plain file name.
bool usable_identifier(std::string_view identifier) {
  return !identifier.empty() && identifier != "." && identifier != ".." &&
         identifier.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The names under `base`, once the socket folder exists there and the lock
// file can be opened: a folder we cannot write would let every launch think
// it is the first.
fw::Result<InstanceLocation> location_in(const fs::path& base, const std::string& id) {
  const fs::path socket_folder = base / (id + "-sic");
  if (auto made = ensure_private_folder(socket_folder); !made) return std::move(made).take_error();
  InstanceLocation location{base / (id + "-sim"), socket_folder / (id + "-siw")};
  if (!unix_socket_address(location.socket_file)) {
    return fw::make_error("the socket path " + location.socket_file.string() + " is too long");
  }
  UniqueFd probe(
      ::open(location.lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!probe) {
    return fw::make_error("cannot open " + location.lock_file.string() + ": " +
                          system_error_text(errno));
  }
  return location;
}

const char* private_runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && runtime[0] == '/' && is_private_folder(runtime) ? runtime : nullptr;
}

}  // namespace

fw::Result<InstanceLocation> prepare_instance_location(std::string_view identifier) {
  if (!usable_identifier(identifier))
    return fw::make_error("the application identifier cannot name a file");
  const std::string id(identifier);
  std::string runtime_failure;
  if (const char* runtime = private_runtime_folder()) {
    auto location = location_in(runtime, id);
    if (location) return location;
    runtime_failure = location.error() + "; ";
  }
  const fs::path fallback = fs::path("/tmp") / (id + "-" + std::to_string(::geteuid()));
  if (auto made = ensure_private_folder(fallback); !made)
    return fw::make_error(runtime_failure + made.error());
  auto location = location_in(fallback, id);
  if (!location) return fw::make_error(runtime_failure + location.error());
  return location;
}

InstanceLock::InstanceLock(int fd) noexcept : fd_(fd) {}
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}
InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

fw::Result<std::optional<InstanceLock>> InstanceLock::try_acquire(const fs::path& lock_file) {
  UniqueFd fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd)
    return fw::make_error("cannot open " + lock_file.string() + ": " + system_error_text(errno));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
    return fw::make_error("cannot lock " + lock_file.string() + ": " + system_error_text(errno));
  }
  return std::optional<InstanceLock>(InstanceLock(fd.release()));
}

}  // namespace platform::single_instance
