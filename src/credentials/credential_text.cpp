/*
 * Converts a credential value to its file text by protecting the bytes and encoding the result,
 * and back by the reverse steps, with a UTF-8 check at each end of the way back.
 */
#include "credentials/credential_text.h"

#include <cstdint>
#include <span>

#include "credentials/utf8_text.h"
#include "framework/plugins/base64_bytes.h"

namespace talvexia {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

fw::Result<std::string> credential_file_text(std::string_view value,
                                             const platform::DataProtectionOptions& options) {
  auto blob = platform::protect_data(bytes_of(value), options);
  if (!blob) return fw::make_error("DPAPI encryption failed");
  return fw::encode_base64(blob.value());
}

fw::Result<std::string> credential_from_file_text(std::string_view text,
                                                  const platform::DataProtectionOptions& options) {
  // Tested ahead of the decoding, so that a file holding non-text bytes is reported as unreadable
  // and not as bad Base64.
  if (find_utf8_fault(text)) {
    return fw::make_error("Failed to read credential file: stream did not contain valid UTF-8");
  }
  auto blob = fw::decode_base64(text);
  if (!blob) return fw::make_error("Failed to decode credential: " + blob.error());
  auto plain = platform::unprotect_data(blob.value(), options);
  if (!plain) return fw::make_error("DPAPI decryption failed");
  // Built from the byte range and not from a C string, so zero bytes inside the value are kept and
  // an empty blob gives an empty value.
  std::string value(plain->begin(), plain->end());
  if (auto fault = find_utf8_fault(value)) {
    return fw::make_error("Failed to decode decrypted data: " + *fault);
  }
  return value;
}

}  // namespace talvexia
