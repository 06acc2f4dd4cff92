// The master key kept in a file that only its owner may read (mode 0600 in a
// 0700 folder), for sessions where no Secret Service answers; and the lock that
// lets exactly one thread or process create a master key on first use.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/result.h"
#include "platform/linux/data_protection_secure_key.h"

namespace platform::detail {

// Held while a master key is created; released when destroyed. An flock on a
// file beside the key file, so it excludes threads and processes alike.
class KeyCreationLock {
 public:
  static fw::Result<KeyCreationLock> acquire(const std::filesystem::path& key_file);
  KeyCreationLock(KeyCreationLock&& other) noexcept;
  KeyCreationLock& operator=(KeyCreationLock&&) = delete;
  KeyCreationLock(const KeyCreationLock&) = delete;
  KeyCreationLock& operator=(const KeyCreationLock&) = delete;
  ~KeyCreationLock();

 private:
  explicit KeyCreationLock(int fd) : fd_(fd) {}
  int fd_;
};

// The key in `key_file`; nothing when there is no such file. A file that is not
// exactly one key long is an error, never replaced.
fw::Result<std::optional<SecureKey>> read_key_file(const std::filesystem::path& key_file);

// The key in `key_file`, created with a fresh random key on first use. The file
// appears whole (written aside, then renamed into place) and racing callers end
// with the same key.
fw::Result<SecureKey> read_or_create_key_file(const std::filesystem::path& key_file);

// Creates `folder` and its missing parents with mode 0700.
fw::Result<void> make_private_folder(const std::filesystem::path& folder);

}  // namespace platform::detail
