// Value data in the byte layouts of the Windows registry (declared in
// platform/registry.h); the same on every platform.
#include "platform/registry.h"
#include "platform/utf16.h"

namespace platform {
namespace {

void append_utf16le(std::vector<std::byte>& out, std::u16string_view text) {
  for (const char16_t unit : text) {
    out.push_back(static_cast<std::byte>(unit & 0xFF));
    out.push_back(static_cast<std::byte>(unit >> 8));
  }
}

void append_nul(std::vector<std::byte>& out) { out.insert(out.end(), 2, std::byte{0}); }

}  // namespace

std::vector<std::byte> reg_text_data(std::string_view utf8) {
  std::vector<std::byte> out;
  append_utf16le(out, utf16_from_utf8(utf8));
  append_nul(out);
  return out;
}

std::vector<std::byte> reg_multi_text_data(const std::vector<std::string>& texts) {
  std::vector<std::byte> out;
  for (const auto& text : texts) {
    append_utf16le(out, utf16_from_utf8(text));
    append_nul(out);
  }
  append_nul(out);
  return out;
}

std::vector<std::byte> reg_dword_data(std::uint32_t number) {
  std::vector<std::byte> out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::byte>((number >> shift) & 0xFF));
  return out;
}

std::string reg_text_from_data(std::span<const std::byte> data) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(std::to_integer<unsigned>(data[i]) |
                                            (std::to_integer<unsigned>(data[i + 1]) << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return utf8_from_utf16(units);
}

}  // namespace platform
