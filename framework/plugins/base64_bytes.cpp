#include "framework/plugins/base64_bytes.h"

#include <sodium.h>

#include <optional>

namespace fw {
namespace {

constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

std::optional<std::uint8_t> symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return std::nullopt;
}

std::string describe_symbol(const char* what, std::string_view text, std::size_t offset) {
  return std::string(what) + " " + std::to_string(static_cast<unsigned char>(text[offset])) +
         ", offset " + std::to_string(offset) + ".";
}

// libsodium decodes, but says only that it failed; the form is checked here
// first so that the fault can be named. Nothing this accepts is refused there.
std::optional<std::string> find_fault(std::string_view text) {
  std::optional<std::size_t> padding_start;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      if (!padding_start) padding_start = i;
      continue;
    }
    if (!symbol_value(c)) return describe_symbol("Invalid symbol", text, i);
    if (padding_start) return "Invalid padding.";
  }
  if (text.size() % 4 != 0) return "Invalid input length.";
  const std::size_t padding = padding_start ? text.size() - *padding_start : 0;
  if (padding > 2) return "Invalid padding.";
  if (padding > 0) {
    // One "=" leaves 2 unused bits in the symbol before it; two leave 4.
    const std::size_t last = text.size() - padding - 1;
    const std::uint8_t unused_mask = padding == 1 ? 0x03 : 0x0F;
    if ((*symbol_value(text[last]) & unused_mask) != 0) {
      return describe_symbol("Invalid last symbol", text, last);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kVariant);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (auto fault = find_fault(text)) return make_error(*fault);
  // libsodium wants a real output buffer even for nothing to decode.
  if (text.empty()) return std::vector<std::uint8_t>();
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, kVariant) != 0) {
    return make_error("Invalid input length.");
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace fw
