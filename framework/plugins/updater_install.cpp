#include "framework/plugins/updater_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

StagedProgram::StagedProgram(int fd, std::filesystem::path staged, std::filesystem::path installed)
    : fd_(fd), staged_(std::move(staged)), installed_(std::move(installed)) {}

StagedProgram::StagedProgram(StagedProgram&& other) noexcept
    : fd_(other.fd_),
      staged_(std::move(other.staged_)),
      installed_(std::move(other.installed_)),
      done_(other.done_) {
  other.fd_ = -1;
  other.done_ = true;
}

StagedProgram& StagedProgram::operator=(StagedProgram&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = other.fd_;
    staged_ = std::move(other.staged_);
    installed_ = std::move(other.installed_);
    done_ = other.done_;
    other.fd_ = -1;
    other.done_ = true;
  }
  return *this;
}

StagedProgram::~StagedProgram() { discard(); }

void StagedProgram::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!done_ && !staged_.empty()) ::unlink(staged_.c_str());
  done_ = true;
}

Result<StagedProgram> StagedProgram::create_beside(const std::filesystem::path& installed) {
  std::error_code ec;
  auto real = std::filesystem::canonical(installed, ec);
  if (ec) return install_failure(platform::os_error_text_from_errno(ec.value()));
  std::string pattern =
      (real.parent_path() / ("." + real.filename().string() + ".update-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp makes the file 0600: nobody can run it before it is verified and installed.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return write_failure(errno);
  return StagedProgram(fd, std::filesystem::path(name.data()), std::move(real));
}

Result<void> StagedProgram::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return write_failure(EBADF);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return write_failure(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> StagedProgram::install() {
  if (fd_ < 0) return install_failure(platform::os_error_text_from_errno(EBADF));
  struct stat current {};
  if (::stat(installed_.c_str(), &current) != 0)
    return install_failure(platform::os_error_text_from_errno(errno));
  if (!S_ISREG(current.st_mode))
    return install_failure(installed_.string() + " is not a regular file");
  if (::fchmod(fd_, current.st_mode & 07777) != 0) return write_failure(errno);
  if (::fsync(fd_) != 0) return write_failure(errno);
  if (::rename(staged_.c_str(), installed_.c_str()) != 0) {
    return install_failure(platform::os_error_text_from_errno(errno));
  }
  done_ = true;
  ::close(fd_);
  fd_ = -1;
  // The rename itself must reach the disk; it has happened either way.
  int folder = ::open(installed_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
  return {};
}

}  // namespace fw
