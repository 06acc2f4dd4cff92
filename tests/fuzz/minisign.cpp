// minisign public keys and signature files, as the configuration and the
// update manifest carry them: read, and a read signature checked against a
// read key, never crash, and a key id prints as 16 hex digits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The input is a key and a signature file, split at the first form feed.
  const auto split = text.find('\f');
  const std::string_view key_text = split == std::string_view::npos ? text : text.substr(0, split);
  const std::string_view signature_text =
      split == std::string_view::npos ? text : text.substr(split + 1);

  const auto key = fw::parse_minisign_public_key(key_text);
  if (key && fw::key_id_text(key.value().key_id).size() != 16) std::abort();
  const auto signature = fw::parse_minisign_signature(signature_text);
  if (!signature) return 0;
  if (key) {
    fw::Blake2b512 digest;
    digest.update({data, size});
    (void)fw::verify_minisign(key.value(), signature.value(), digest.finish());
  }
  return 0;
}
