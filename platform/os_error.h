// Operating-system errors in the form the application reports them: the
// system's description of a Win32 error code followed by " (os error N)".
// Linux failures are mapped onto the Win32 codes the callers know.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Win32 error codes the application meets.
enum : std::uint32_t {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_DATA = 13,
  ERROR_OUTOFMEMORY = 14,
  ERROR_NOT_READY = 21,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_HANDLE_EOF = 38,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_BROKEN_PIPE = 109,
  ERROR_DISK_FULL = 112,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_BAD_PATHNAME = 161,
  ERROR_BUSY = 170,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_FILE_TOO_LARGE = 223,
  ERROR_MORE_DATA = 234,
  ERROR_DIRECTORY = 267,
  ERROR_NOACCESS = 998,
  ERROR_CANTOPEN = 1011,
  ERROR_CANTREAD = 1012,
  ERROR_CANTWRITE = 1013,
  ERROR_REGISTRY_CORRUPT = 1015,
  ERROR_KEY_DELETED = 1018,
  ERROR_TIMEOUT = 1460,
};

// The system's description of a Win32 error code, e.g. for 2
// "The system cannot find the file specified."; unknown codes get a generic text.
std::string win32_error_description(std::uint32_t code);

// "<description> (os error N)".
std::string os_error_text(std::uint32_t code);

// The Win32 code nearest to a POSIX errno value.
std::uint32_t win32_code_from_errno(int err);

// os_error_text(win32_code_from_errno(err)).
std::string os_error_text_from_errno(int err);

// The system's own description of an errno value, e.g. for EROFS
// "Read-only file system (os error 30)": for diagnostics that need the real
// cause rather than the nearest Win32 code.
std::string system_error_text(int err);

}  // namespace platform
