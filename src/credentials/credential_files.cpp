#include "platform/unique_fd.h"
#include "credentials/credential_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/os_error.h"

namespace talvexia {
namespace {

fw::Error errno_error(int err) { return fw::make_error(platform::os_error_text_from_errno(err)); }


bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool attributes_readable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

fw::Result<void> create_folder_with_parents(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), S_IRWXU) == 0) return {};
  int err = errno;
  // A file in place of a parent (ENOTDIR) is found the same way as a missing
  // parent: going up until the file itself refuses with "already exists".
  if ((err == ENOENT || err == ENOTDIR) && folder.has_relative_path() &&
      folder.parent_path() != folder) {
    if (auto parent = create_folder_with_parents(folder.parent_path()); !parent) return parent;
    if (::mkdir(folder.c_str(), S_IRWXU) == 0) return {};
    err = errno;
  }
  // Made meanwhile by a call running beside this one: fine. A file of that
  // name stays the error it is.
  if (is_folder(folder)) return {};
  return errno_error(err);
}

fw::Result<std::string> read_whole_file(const std::filesystem::path& file) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno_error(errno);
  std::string contents;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_error(errno);
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return contents;
}

fw::Result<void> replace_file_contents(const std::filesystem::path& file,
                                       std::string_view contents) {
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
    return errno_error(EACCES);
  }
  // Its temporary name ends in ".tmp", which never ends a credential file's.
  if (int error = platform::replace_file_atomically(file, contents, S_IRUSR | S_IWUSR)) {
    return errno_error(error);
  }
  return {};
}

fw::Result<void> remove_file(const std::filesystem::path& file) {
  // Unlinking depends on the folder's permissions, not the file's: a read-only
  // file goes like any other.
  if (::unlink(file.c_str()) != 0) return errno_error(errno);
  return {};
}

}  // namespace talvexia
