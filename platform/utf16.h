// Conversion between the application's UTF-8 text and the UTF-16 that the
// Windows interfaces speak. It never fails: each malformed UTF-8 sequence and
// each unpaired surrogate becomes U+FFFD, as the system does.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string utf16_from_utf8(std::string_view text);

std::string utf8_from_utf16(std::u16string_view text);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t code);

}  // namespace platform
