// Base64 as the page's JSON, the credential files and minisign's files carry
// it: the strict reader accepts exactly what the encoder writes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "framework/minisign.h"
#include "framework/plugins/base64_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Read as text: whatever is accepted is the encoder's own writing of it.
  if (auto decoded = fw::decode_base64(text)) {
    if (fw::encode_base64(decoded.value()) != text) std::abort();
    auto as_text = fw::decode_base64_text(text);
    if (!as_text || as_text->size() != decoded.value().size()) std::abort();
  } else if (decoded.error().empty()) {
    std::abort();
  }

  // Read as bytes: their encoding reads back to the same bytes.
  const std::string encoded = fw::encode_base64(bytes);
  if (encoded.size() != (size + 2) / 3 * 4) std::abort();
  auto back = fw::decode_base64(encoded);
  if (!back || !std::equal(back.value().begin(), back.value().end(), bytes.begin(), bytes.end()))
    std::abort();
  return 0;
}
