// The credential file's text form: standard Base64 (RFC 4648 alphabet, "="
// padding) on one line, and its strict reading, which accepts only the text
// the encoder writes and describes the first fault it finds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace talvexia {

// 4 * ceil(n / 3) characters, padded, without line breaks.
std::string encode_base64(std::span<const std::uint8_t> bytes);

// The bytes of `text`, or a description of its first fault: "Invalid symbol
// <byte>, offset <i>." (outside the alphabet: blanks, line breaks, the URL-safe
// "-" and "_"), "Invalid input length." (not a multiple of four; missing
// padding), "Invalid padding." (more than two "=", or data after one), or
// "Invalid last symbol <byte>, offset <i>." (leftover bits not zero).
fw::Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

}  // namespace talvexia
