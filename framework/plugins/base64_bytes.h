// Bytes as they travel in the page's JSON: Base64 text in the standard
// alphabet with padding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace fw {

std::string encode_base64(const std::vector<std::uint8_t>& bytes);
// Fails on anything but well-formed padded Base64.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace fw
