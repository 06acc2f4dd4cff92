/*
 * Checks the bytes in one pass from the front, where the lead byte fixes a sequence's length and
 * the range of its second byte, and stops at the first fault.
 */
#include "credentials/utf8_text.h"

#include <cstdint>

namespace talvexia {
namespace {

struct Lead {
  std::size_t length;                    // bytes in the sequence; 0: not a lead byte
  std::uint8_t second_low, second_high;  // allowed range of the second byte
};

// The well-formed sequences of Unicode's table "Well-Formed UTF-8 Byte Sequences".
Lead lead_of(std::uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  // C0 and C1 could only begin overlong forms of ASCII, so they end in the last return, as stray
  // continuation bytes do.
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  // Stopping at 9F keeps out the surrogates, U+D800 to U+DFFF. This test must precede the E1 to EF
  // range, which would otherwise accept them.
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

std::string invalid_sequence(std::size_t length, std::size_t index) {
  return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
         std::to_string(index);
}

}  // namespace

std::optional<std::string> find_utf8_fault(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    const Lead lead = lead_of(b);
    if (lead.length == 0) return invalid_sequence(1, i);
    for (std::size_t k = 1; k < lead.length; ++k) {
      if (i + k >= bytes.size()) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      }
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      const std::uint8_t low = k == 1 ? lead.second_low : 0x80;
      const std::uint8_t high = k == 1 ? lead.second_high : 0xBF;
      // k is the number of bytes that fitted: E2 82 41 at index 0 fails at k = 2 and is reported
      // as 2 bytes from index 0.
      if (next < low || next > high) return invalid_sequence(k, i);
    }
    i += lead.length;
  }
  return std::nullopt;
}

}  // namespace talvexia
