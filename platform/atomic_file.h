// Replacing a file whole: the new content is written aside in the same folder,
// flushed to disk, renamed over the old file and the folder synced, so that a
// reader (or the next start after a crash) finds the old content or the new,
// never a part. Errors are errno values; callers turn them into their texts.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {

// A replacement of one file in progress. Until commit() nothing is visible
// under the target's name; dropped uncommitted, it leaves nothing behind.
class AtomicFile {
 public:
  // Starts replacing `target`, the new file made with `mode` less the umask.
  // 0 or an errno value.
  static int begin(const std::filesystem::path& target, mode_t mode,
                   std::optional<AtomicFile>& out);
  // The same for the file `name` in the open folder `folder_fd` (not taken).
  static int begin_in(int folder_fd, std::string name, mode_t mode,
                      std::optional<AtomicFile>& out);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  int write(std::span<const std::byte> bytes);
  int write(std::string_view text) { return write(std::as_bytes(std::span(text))); }
  // Gives the new file exactly `mode`, the umask notwithstanding.
  int set_mode(mode_t mode);
  // Puts the new content in place of the target. 0 or an errno value; after a
  // failure the target is as it was.
  int commit();

 private:
  void discard() noexcept;
  AtomicFile(UniqueFd folder, int folder_fd, std::string name, UniqueFd file,
             std::string temporary_name)
      : own_folder_(std::move(folder)),
        folder_fd_(folder_fd),
        name_(std::move(name)),
        file_(std::move(file)),
        temporary_name_(std::move(temporary_name)) {}

  UniqueFd own_folder_;  // set when begin() opened the folder itself
  int folder_fd_;
  std::string name_;
  UniqueFd file_;
  std::string temporary_name_;  // empty while the new file has no name yet
  bool committed_ = false;
};

// `contents` as the whole of `target`, through an AtomicFile. 0 or an errno.
int replace_file_atomically(const std::filesystem::path& target,
                            std::span<const std::byte> contents, mode_t mode);
inline int replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                   mode_t mode) {
  return replace_file_atomically(target, std::as_bytes(std::span(contents)), mode);
}

// Removes from `folder` the temporary files ("<name>.XXXXXX.tmp") that
// replacements of `name` killed midway left there, every target's when `name`
// is empty. Files a running replacement holds are left alone.
void remove_atomic_leftovers(const std::filesystem::path& folder, std::string_view name = {});
void remove_atomic_leftovers_in(int folder_fd, std::string_view name = {});

}  // namespace platform
