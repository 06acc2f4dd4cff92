// Bytes as Base64 text in the standard alphabet (RFC 4648) with "=" padding,
// on one line, as the page's JSON and the credential files carry them; and its
// strict reading, which accepts only the text the encoder writes and
// describes the first fault it finds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace fw {

// 4 * ceil(n / 3) characters, padded, without line breaks.
std::string encode_base64(std::span<const std::uint8_t> bytes);

// The bytes of `text`, or a description of its first fault: "Invalid symbol
// <byte>, offset <i>." (outside the alphabet: blanks, line breaks, the URL-safe
// "-" and "_"), "Invalid input length." (not a multiple of four; missing
// padding), "Invalid padding." (more than two "=", or data after one), or
// "Invalid last symbol <byte>, offset <i>." (leftover bits not zero).
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace fw
