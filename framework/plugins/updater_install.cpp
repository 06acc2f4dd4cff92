/*
 * Puts a new program file in place with a staging file: create_beside opens one next to the real
 * program, write appends pieces to it in the order given, and install copies the mode and commits.
 * Errors carry one of two prefixes, so a reader can tell a failed write from a failed
 * installation.
 */
#include "framework/plugins/updater_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os_error.h"

namespace fw {
namespace {

Error write_failure(int err) {
  return make_error("Failed to write the update: " + platform::os_error_text_from_errno(err));
}
Error install_failure(const std::string& why) {
  return make_error("Failed to install the update: " + why);
}

}  // namespace

Result<StagedProgram> StagedProgram::create_beside(const std::filesystem::path& installed) {
  std::error_code ec;
  // An existing file is required, and links are followed because a rename onto a link would
  // replace the link and leave the program behind it as it was.
  auto real = std::filesystem::canonical(installed, ec);
  if (ec) return install_failure(platform::os_error_text_from_errno(ec.value()));
  // Owner-only: nobody can run it before it is verified and installed.
  std::optional<platform::AtomicFile> file;
  if (int error = platform::AtomicFile::begin(real, S_IRUSR | S_IWUSR, file)) {
    return write_failure(error);
  }
  return StagedProgram(std::move(*file), std::move(real));
}

Result<void> StagedProgram::write(std::span<const std::uint8_t> bytes) {
  if (int error = file_.write(std::as_bytes(bytes))) return write_failure(error);
  return {};
}

Result<void> StagedProgram::install() {
  struct stat current {};
  if (::stat(installed_.c_str(), &current) != 0)
    return install_failure(platform::os_error_text_from_errno(errno));
  if (!S_ISREG(current.st_mode))
    return install_failure(installed_.string() + " is not a regular file");
  // Masking drops the file type and keeps the permission and set-id bits: 0100755 becomes 0755. It
  // comes before the commit so the program never appears under its name with the staging mode.
  if (int error = file_.set_mode(current.st_mode & 07777)) return write_failure(error);
  if (int error = file_.commit()) return install_failure(platform::os_error_text_from_errno(error));
  return {};
}

}  // namespace fw
