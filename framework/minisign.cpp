/*
 * Parses minisign public keys and signatures and checks a file's digest against them. A caller
 * hashes the file piece by piece, finishes the digest and passes it with the parsed key and
 * signature to the verification, so the file never has to be in memory whole. Parsing checks
 * layout and sizes only; whether a signature is genuine is decided in the verification alone.
 */
#include "framework/minisign.h"

#include "framework/plugins/base64_bytes.h"

#include <cstring>
#include <optional>
#include <vector>

namespace fw {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The trailing space is part of the prefix: what follows it is the exact text that the second
// signature covers.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The views point into the caller's text, which must outlive them. Carriage returns and blank
// lines at the end are dropped, while blank lines in between are kept and count: "a\r\n\nb\n\n"
// gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Copies exactly as many bytes as the target holds. There is no range check here, so callers test
// the decoded length first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::string& bytes, std::size_t offset) {
  std::memcpy(out.data(), bytes.data() + offset, N);
}

}  // namespace

std::optional<std::string> decode_base64_text(std::string_view text) {
  auto bytes = decode_base64(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::string key_id_text(const MinisignKeyId& id) {
  // Stored little-endian; minisign prints the number.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Counts down from the last byte; the test runs before the decrement, so the unsigned index
  // stops cleanly at 0. The bytes 01 02 03 04 05 06 07 08 print as 0807060504030201.
  for (std::size_t i = id.size(); i-- > 0;) {
    text += kHex[id[i] >> 4];
    text += kHex[id[i] & 0xF];
  }
  return text;
}

// The comment line is optional, so a bare key line is accepted as well.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  auto lines = split_lines(text);
  if (!lines.empty() && lines.front().starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
  if (lines.size() != 1)
    return make_error("a minisign public key is a comment line and one key line");
  auto bytes = decode_base64_text(lines.front());
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key, which gives the
  // offsets 2 and 10 below.
  if (!bytes || bytes->size() != 42) return make_error("the public key line is not a minisign key");
  if (bytes->substr(0, 2) != "Ed") return make_error("the public key is not an Ed25519 key");
  MinisignPublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

// Expects four lines: untrusted comment, signature, trusted comment, and the signature over the
// trusted comment. The first comment is not kept, as no signature covers it.
Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return make_error("the signature is not a minisign signature file");
  }
  auto bytes = decode_base64_text(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!bytes || bytes->size() != 74)
    return make_error("the signature line is not a minisign signature");
  MinisignSignature signature;
  // The case of the second letter is the whole difference: "ED" signs the BLAKE2b digest of the
  // file, "Ed" the file itself.
  if (bytes->starts_with("ED")) {
    signature.algorithm = MinisignAlgorithm::Prehashed;
  } else if (bytes->starts_with("Ed")) {
    signature.algorithm = MinisignAlgorithm::Legacy;
  } else {
    return make_error("the signature uses an unknown algorithm");
  }
  copy_into(signature.key_id, *bytes, 2);
  copy_into(signature.signature, *bytes, 10);
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64_text(lines[3]);
  if (!global || global->size() != 64)
    return make_error("the trusted comment's signature is malformed");
  copy_into(signature.global_signature, *global, 0);
  return signature;
}

Blake2b512::Blake2b512() {
  // Safe to repeat; it picks the fastest BLAKE2b code for this processor.
  [[maybe_unused]] const int ready = sodium_init();
  // No key and a 64-byte output, the digest that minisign signs. The length must match the one
  // asked for in finish().
  crypto_generichash_init(&state_, nullptr, 0, 64);
}

void Blake2b512::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(&state_, bytes.data(), bytes.size());
}

// Ends the hash, so call it once, after the last update.
Blake2b512Digest Blake2b512::finish() {
  Blake2b512Digest digest{};
  crypto_generichash_final(&state_, digest.data(), digest.size());
  return digest;
}

// Succeeds only if both signatures hold: the first over the file's digest, the second over the
// trusted comment. The trusted comment should not be relied on before this has returned success.
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             const Blake2b512Digest& file_digest) {
  if (sodium_init() < 0) return make_error("libsodium could not be initialised");
  // Tells a wrong key apart from a changed file, which would otherwise both end in the same
  // mismatch message below.
  if (signature.key_id != key.key_id) {
    return make_error("the signature was made with key " + key_id_text(signature.key_id) +
                      ", not with key " + key_id_text(key.key_id));
  }
  // A legacy signature covers the file's own bytes, which cannot be checked from the digest given
  // here.
  if (signature.algorithm != MinisignAlgorithm::Prehashed) {
    return make_error("legacy signatures (not prehashed) are not accepted");
  }
  if (crypto_sign_verify_detached(signature.signature.data(), file_digest.data(),
                                  file_digest.size(), key.key.data()) != 0) {
    return make_error("the file does not match its signature");
  }
  // The second signature covers the 64 bytes of the first followed by the comment text, so a
  // 20-character ASCII comment makes 84 bytes. This ties the comment to this one signature: a
  // comment taken from another file's signature fails.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return make_error("the trusted comment does not match its signature");
  }
  return {};
}

}  // namespace fw
