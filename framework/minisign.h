// minisign public keys and signatures: reading their text forms and checking
// a file's BLAKE2b-512 digest against them with libsodium (Ed25519). Only the
// prehashed form is accepted; the legacy form signs the raw file and is refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "platform/result.h"

namespace fw {

using MinisignKeyId = std::array<std::uint8_t, 8>;
using Blake2b512Digest = std::array<std::uint8_t, 64>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class MinisignAlgorithm { Prehashed, Legacy };

struct MinisignSignature {
  MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The bytes of Base64 text (fw::decode_base64) as a string, as minisign's
// files and the configuration carry them; nothing when the text is not that.
std::optional<std::string> decode_base64_text(std::string_view text);

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_text(const MinisignKeyId& id);

// The public key file ("untrusted comment: ..." then the key line), or the key line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// The four-line signature file minisign writes.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Streams a file's bytes into its BLAKE2b-512 digest.
class Blake2b512 {
 public:
  Blake2b512();
  void update(std::span<const std::uint8_t> bytes);
  Blake2b512Digest finish();

 private:
  crypto_generichash_state state_;
};

// Checks, in this order: the key id, the algorithm (prehashed only), the
// signature over the digest, and the global signature over the signature and
// the trusted comment.
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             const Blake2b512Digest& file_digest);

}  // namespace fw
