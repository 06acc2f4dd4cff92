// The new content is written to an unnamed file (O_TMPFILE) where the file
// system allows, so a writer killed while writing leaves nothing; it gets its
// temporary name only once complete, just before the rename. Every new file is
// flock()ed by its writer from the start: a temporary file nobody holds is a
// dead writer's leftover, which the cleanup may remove.
#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace platform {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kRandomLength = 6;
constexpr int kNameAttempts = 16;

std::string random_part() {
  static constexpr char kSymbols[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[kRandomLength] = {};
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // then the bytes left stay zero: the retries still differ
    got += static_cast<std::size_t>(n);
  }
  std::string part;
  for (unsigned char byte : random) part.push_back(kSymbols[byte % (sizeof kSymbols - 1)]);
  return part;
}

std::string temporary_name_for(std::string_view name) {
  return std::string(name) + "." + random_part() + std::string(kTemporarySuffix);
}

// Whether `entry` is a temporary name of `name` (of any name when empty).
bool is_temporary_of(std::string_view entry, std::string_view name) {
  const std::size_t tail = 1 + kRandomLength + kTemporarySuffix.size();
  if (entry.size() <= tail || !entry.ends_with(kTemporarySuffix)) return false;
  if (entry[entry.size() - tail] != '.') return false;
  return name.empty() || entry.substr(0, entry.size() - tail) == name;
}

int lock_for_writing(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Gives the unnamed file `fd` a fresh temporary name in the folder.
int link_unnamed(int folder_fd, int fd, std::string_view name, std::string& temporary_name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = temporary_name_for(name);
    if (::linkat(AT_FDCWD, self.c_str(), folder_fd, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_name = std::move(candidate);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int sync_folder(int folder_fd) { return ::fsync(folder_fd) == 0 ? 0 : errno; }

}  // namespace

int AtomicFile::begin(const std::filesystem::path& target, mode_t mode,
                      std::optional<AtomicFile>& out) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd) return errno;
  std::optional<AtomicFile> started;
  if (int error = begin_in(folder_fd.get(), target.filename().string(), mode, started)) {
    return error;
  }
  started->own_folder_ = std::move(folder_fd);
  out.emplace(std::move(*started));
  return 0;
}

int AtomicFile::begin_in(int folder_fd, std::string name, mode_t mode,
                         std::optional<AtomicFile>& out) {
  UniqueFd file(::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  std::string temporary_name;
  if (!file) {
    // File systems without unnamed files: a named one from the start.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    for (int attempt = 0; attempt < kNameAttempts && !file; ++attempt) {
      std::string candidate = temporary_name_for(name);
      file.reset(::openat(folder_fd, candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
      if (file) {
        temporary_name = std::move(candidate);
      } else if (errno != EEXIST) {
        return errno;
      }
    }
    if (!file) return EEXIST;
  }
  if (int error = lock_for_writing(file.get())) {
    if (!temporary_name.empty()) ::unlinkat(folder_fd, temporary_name.c_str(), 0);
    return error;
  }
  out.emplace(AtomicFile(UniqueFd(), folder_fd, std::move(name), std::move(file),
                         std::move(temporary_name)));
  return 0;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : own_folder_(std::move(other.own_folder_)),
      folder_fd_(other.folder_fd_),
      name_(std::move(other.name_)),
      file_(std::move(other.file_)),
      temporary_name_(std::exchange(other.temporary_name_, {})),
      committed_(other.committed_) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    own_folder_ = std::move(other.own_folder_);
    folder_fd_ = other.folder_fd_;
    name_ = std::move(other.name_);
    file_ = std::move(other.file_);
    temporary_name_ = std::exchange(other.temporary_name_, {});
    committed_ = other.committed_;
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
  if (file_ && !committed_ && !temporary_name_.empty()) {
    ::unlinkat(folder_fd_, temporary_name_.c_str(), 0);
  }
  file_.reset();
  temporary_name_.clear();
}

int AtomicFile::write(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(file_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

int AtomicFile::set_mode(mode_t mode) { return ::fchmod(file_.get(), mode) == 0 ? 0 : errno; }

int AtomicFile::commit() {
  if (::fsync(file_.get()) != 0) return errno;
  if (temporary_name_.empty()) {
    if (int error = link_unnamed(folder_fd_, file_.get(), name_, temporary_name_)) return error;
  }
  if (::renameat(folder_fd_, temporary_name_.c_str(), folder_fd_, name_.c_str()) != 0) {
    return errno;  // the destructor removes the temporary file
  }
  committed_ = true;
  // Closing only now keeps the lock until the file is in place. A close
  // failing after fsync loses nothing.
  file_.reset();
  // The rename has happened either way; it reaches the disk with the folder.
  (void)sync_folder(folder_fd_);
  return 0;
}

int replace_file_atomically(const std::filesystem::path& target,
                            std::span<const std::byte> contents, mode_t mode) {
  std::optional<AtomicFile> file;
  if (int error = AtomicFile::begin(target, mode, file)) return error;
  if (int error = file->write(contents)) return error;
  return file->commit();
}

void remove_atomic_leftovers_in(int folder_fd, std::string_view name) {
  const int listing_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (!is_temporary_of(entry->d_name, name)) continue;
    UniqueFd file(::openat(folder_fd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file) continue;
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a writer at work
    // Still the file that was locked, not one put in its place meanwhile.
    struct stat named {};
    if (::fstatat(folder_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) continue;
    ::unlinkat(folder_fd, entry->d_name, 0);
  }
  ::closedir(listing);
}

void remove_atomic_leftovers(const std::filesystem::path& folder, std::string_view name) {
  UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd) remove_atomic_leftovers_in(folder_fd.get(), name);
}

}  // namespace platform
