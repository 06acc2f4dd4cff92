// Which credential keys are accepted: plain file-name components that are safe
// as a file name on Windows as on Linux, so no key can name a file outside the
// credential folder or a device.
#pragma once

#include <string_view>

namespace talvexia {

// True for a non-empty key other than "." and "..", without control
// characters or any of " \ / : * ? < > |, that is not a Windows device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any letter case), alone or before a dot.
bool is_plain_file_name(std::string_view key);

}  // namespace talvexia
