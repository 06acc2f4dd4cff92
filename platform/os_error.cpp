/*
 * Turns error numbers into user-readable text by two routes. The Win32 route looks the code up in
 * a fixed table, and an errno value is first mapped to a Win32 code to join it. The other route,
 * system_error_text, skips the mapping and asks the C library. Both end in the same suffix, but
 * its number is a Win32 code on the first route and the raw errno on the second.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace platform {

// The sentences are built in, so they stay the same whatever the process locale. A code without a
// case still yields text, never an empty string.
std::string win32_error_description(std::uint32_t code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION: return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_DATA: return "The data is invalid.";
    case ERROR_OUTOFMEMORY: return "Not enough memory resources are available to complete this operation.";
    case ERROR_NOT_READY: return "The device is not ready.";
    case ERROR_WRITE_FAULT: return "The system cannot write to the specified device.";
    case ERROR_READ_FAULT: return "The system cannot read from the specified device.";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION:
      return "The process cannot access the file because another process has locked a portion of the file.";
    case ERROR_HANDLE_EOF: return "Reached the end of the file.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_BROKEN_PIPE: return "The pipe has been ended.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
    case ERROR_BAD_PATHNAME: return "The specified path is invalid.";
    case ERROR_BUSY: return "The requested resource is in use.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
    case ERROR_FILE_TOO_LARGE: return "The file size exceeds the limit allowed and cannot be saved.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_DIRECTORY: return "The directory name is invalid.";
    case ERROR_NOACCESS: return "Invalid access to memory location.";
    case ERROR_CANTOPEN: return "The configuration registry key could not be opened.";
    case ERROR_CANTREAD: return "The configuration registry key could not be read.";
    case ERROR_CANTWRITE: return "The configuration registry key could not be written.";
    case ERROR_REGISTRY_CORRUPT:
      return "The structure of one of the files containing registry data is corrupt, or the "
             "system's memory image of the file is corrupt, or the file could not be recovered "
             "because the alternate copy or log was absent or corrupt.";
    case ERROR_KEY_DELETED: return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case ERROR_TIMEOUT: return "This operation returned because the timeout period expired.";
    default: return "Unknown error.";
  }
}

// The number is appended even for codes the table lacks, which keeps them identifiable: 9999 gives
// "Unknown error. (os error 9999)".
std::string os_error_text(std::uint32_t code) {
  return win32_error_description(code) + " (os error " + std::to_string(code) + ")";
}

// Expects a positive errno value; a negated one such as -ENOENT falls to the default. Several
// errno values share one result, so the original cannot be recovered from the code.
std::uint32_t win32_code_from_errno(int err) {
  switch (err) {
    // Needs its own case, since the default would turn success into a failure code.
    case 0: return ERROR_SUCCESS;
    // A missing parent folder also arrives as ENOENT, so it too becomes 2; only ENOTDIR produces
    // ERROR_PATH_NOT_FOUND here.
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // Gives 183, never ERROR_FILE_EXISTS (80), so a caller testing for an existing file after this
    // mapping must compare with 183.
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY: return ERROR_BUSY;
    // On Linux EWOULDBLOCK is the same number, so a refused non-blocking flock lands here as well.
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EIO: return ERROR_WRITE_FAULT;
    // EOPNOTSUPP has the same value on Linux; a separate case for it would not compile.
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    // Unlisted values still come out as a failure, never as ERROR_SUCCESS.
    default: return ERROR_INVALID_FUNCTION;
  }
}

// The reported number is the mapped one: EROFS gives "Access is denied. (os error 5)".
std::string os_error_text_from_errno(int err) { return os_error_text(win32_code_from_errno(err)); }

// Takes a raw errno, not a Win32 code: 5 here means EIO, not access denied.
std::string system_error_text(int err) {
  char buffer[256];
  // The GNU strerror_r returns its text, which need not be in the buffer.
  const char* text = strerror_r(err, buffer, sizeof buffer);
  // The text is copied into the result before the local buffer, where it may lie, goes out of
  // scope.
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

}  // namespace platform
