// Putting a new program file in place of the installed one: the package is
// written to a private file beside it (so the last step is one rename in the
// same folder), and the installed file stays as it was until that rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "framework/result.h"

namespace fw {

class StagedProgram {
 public:
  // A new, empty, owner-only file in the folder of `installed` (symbolic links resolved).
  static Result<StagedProgram> create_beside(const std::filesystem::path& installed);

  StagedProgram(StagedProgram&& other) noexcept;
  StagedProgram& operator=(StagedProgram&& other) noexcept;
  StagedProgram(const StagedProgram&) = delete;
  StagedProgram& operator=(const StagedProgram&) = delete;
  // Removes the staged file unless it was installed.
  ~StagedProgram();

  Result<void> write(std::span<const std::uint8_t> bytes);

  // Gives the staged file the installed file's mode, flushes it to disk and
  // renames it over the installed file. On failure nothing has changed and the
  // staged file is kept for another try.
  Result<void> install();

  const std::filesystem::path& staged_path() const { return staged_; }
  const std::filesystem::path& installed_path() const { return installed_; }

 private:
  StagedProgram(int fd, std::filesystem::path staged, std::filesystem::path installed);
  void discard();

  int fd_ = -1;
  std::filesystem::path staged_;
  std::filesystem::path installed_;
  bool done_ = false;
};

}  // namespace fw
