// Putting a new program file in place of the installed one: the package is
// written to a private file beside it (so the last step is one rename in the
// same folder), and the installed file stays as it was until that rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/result.h"
#include "platform/atomic_file.h"

namespace fw {

class StagedProgram {
 public:
  // A new, empty, owner-only file in the folder of `installed` (symbolic links resolved).
  static Result<StagedProgram> create_beside(const std::filesystem::path& installed);

  // Dropped before install(), the staged file goes with it.
  Result<void> write(std::span<const std::uint8_t> bytes);

  // Gives the staged file the installed file's mode, flushes it to disk and
  // renames it over the installed file. On failure nothing has changed and the
  // staged file is kept for another try.
  Result<void> install();

  const std::filesystem::path& installed_path() const { return installed_; }

 private:
  StagedProgram(platform::AtomicFile file, std::filesystem::path installed)
      : file_(std::move(file)), installed_(std::move(installed)) {}

  platform::AtomicFile file_;
  std::filesystem::path installed_;
};

}  // namespace fw
