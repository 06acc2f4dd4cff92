// UTF-8 validation with a description of the first fault, for texts read back
// from disk or out of a protected blob.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvexia {

// Nothing when `bytes` is valid UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF); else a description of the first invalid sequence and its
// byte index, e.g. "invalid utf-8 sequence of 1 bytes from index 3".
std::optional<std::string> find_utf8_fault(std::string_view bytes);

}  // namespace talvexia
