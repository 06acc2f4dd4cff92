/*
 * Loads the master key from a file, or creates it there once even when several threads or
 * processes start together. The first read takes no lock, so the usual case costs one open. When
 * the file is absent the caller takes an exclusive flock on a neighbouring ".lock" file, reads
 * again, and generates a key only if there is still none. An existing file that cannot be read as
 * a key ends the attempt with an error.
 */
#include "platform/linux/data_protection_key_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace platform::detail {
namespace {

fw::Error errno_error(int err) { return fw::make_error(os_error_text_from_errno(err)); }


// Reads exactly `size` bytes; false on error or early end of file.
bool read_exactly(int fd, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // A read may deliver less than asked, so each pass continues at the offset reached: after 20
    // of 32 bytes the next call asks for 12.
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file; a file cut short after its size was checked fails here.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

fw::Result<SecureKey> create_key_file(const std::filesystem::path& key_file) {
  auto key = SecureKey::allocate();
  if (!key) return errno_error(ENOMEM);
  randombytes_buf(key->data(), key->size());

  // Mode and content are settled before commit gives the file its final name, because readers that
  // hold no lock may open that name at any moment.
  std::optional<AtomicFile> file;
  if (int error = AtomicFile::begin(key_file, S_IRUSR | S_IWUSR, file)) return errno_error(error);
  const auto bytes = std::as_bytes(std::span(key->data(), key->size()));
  if (int error = file->set_mode(S_IRUSR | S_IWUSR)) return errno_error(error);
  if (int error = file->write(bytes)) return errno_error(error);
  if (int error = file->commit()) return errno_error(error);
  return std::move(*key);
}

}  // namespace

fw::Result<void> make_private_folder(const std::filesystem::path& folder) {
  if (g_mkdir_with_parents(folder.c_str(), S_IRWXU) != 0) return errno_error(errno);
  return {};
}

fw::Result<KeyCreationLock> KeyCreationLock::acquire(const std::filesystem::path& key_file) {
  if (auto made = make_private_folder(key_file.parent_path()); !made) {
    return std::move(made).take_error();
  }
  std::string lock_file = key_file.string() + ".lock";
  int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return errno_error(errno);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Saved first, since close may overwrite errno.
    int err = errno;
    ::close(fd);
    return errno_error(err);
  }
  return KeyCreationLock(fd);
}

// The source is left at -1 so its destructor does not close the descriptor and drop the lock under
// the new owner.
KeyCreationLock::KeyCreationLock(KeyCreationLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

KeyCreationLock::~KeyCreationLock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the flock
}

fw::Result<std::optional<SecureKey>> read_key_file(const std::filesystem::path& key_file) {
  UniqueFd fd(::open(key_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Only a missing file counts as "no key". Reporting a permission error the same way would send
    // the caller on to create a new key.
    if (errno == ENOENT) return std::optional<SecureKey>();
    return errno_error(errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return errno_error(errno);
  if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(SecureKey::kSize)) {
    return fw::make_error(os_error_text(ERROR_INVALID_DATA));
  }
  auto key = SecureKey::allocate();
  if (!key) return errno_error(ENOMEM);
  if (!read_exactly(fd.get(), key->data(), key->size())) {
    return fw::make_error(os_error_text(ERROR_READ_FAULT));
  }
  return std::optional<SecureKey>(std::move(*key));
}

fw::Result<SecureKey> read_or_create_key_file(const std::filesystem::path& key_file) {
  auto existing = read_key_file(key_file);
  if (!existing) return std::move(existing).take_error();
  if (existing.value()) return std::move(*existing.value());

  auto lock = KeyCreationLock::acquire(key_file);
  if (!lock) return std::move(lock).take_error();
  // Another thread or process may have created it while we waited.
  auto created_meanwhile = read_key_file(key_file);
  if (!created_meanwhile) return std::move(created_meanwhile).take_error();
  if (created_meanwhile.value()) return std::move(*created_meanwhile.value());
  return create_key_file(key_file);
}

}  // namespace platform::detail
