// Signature checks against signatures made by the real minisign: what
// verifies, and each way a package or its signature can be wrong.
#include <gtest/gtest.h>

#include "framework/minisign.h"
#include "updater/updater_fixtures.h"

namespace {

using namespace updater_test;

// The split must not change the digest. A 10000-byte package is hashed as 3333 and then 6667
// bytes; an empty one as two empty pieces.
fw::Blake2b512Digest digest_of(const Bytes& bytes) {
  fw::Blake2b512 hasher;
  // In two pieces, as a download delivers it.
  hasher.update(std::span(bytes).first(bytes.size() / 3));
  hasher.update(std::span(bytes).subspan(bytes.size() / 3));
  return hasher.finish();
}

// A final newline ends the last line and doesn't start another: "a\nb\n" gives "a" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // Without a further newline `end` is npos; the huge count is then cut by substr to what is
    // left of the text.
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::string line_of(const std::string& text, std::size_t index) { return lines_of(text).at(index); }

// Each line is written back with a newline, also a last one that had none. An index past the end
// throws.
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  auto lines = lines_of(text);
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class MinisignVerification : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per key, because make_signing_key uses the same file names each time and the
    // second key would replace the first.
    std::filesystem::create_directories(folder.path() / "key");
    std::filesystem::create_directories(folder.path() / "other");
    key = make_signing_key(folder.path() / "key");
    other_key = make_signing_key(folder.path() / "other");
    package = folder.path() / "talvexia-1.7.0";
    bytes = sample_package(10000, 1);
    write_bytes(package, bytes);
    auto parsed = fw::parse_minisign_public_key(read_text(key.public_key));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an unset
    // public key.
    ASSERT_TRUE(parsed) << parsed.error();
    public_key = parsed.value();
  }

  // Checks against public_key, never other_key. The "unreadable: " prefix lets the case table tell
  // a signature that can't be parsed from one that doesn't verify.
  fw::Result<void> verify(const std::string& signature_file, const Bytes& file) {
    auto signature = fw::parse_minisign_signature(signature_file);
    if (!signature) return fw::make_error("unreadable: " + signature.error());
    return fw::verify_minisign(public_key, signature.value(), digest_of(file));
  }

  TempFolder folder;
  SigningKey key, other_key;
  std::filesystem::path package;
  Bytes bytes;
  fw::MinisignPublicKey public_key;
};

TEST_F(MinisignVerification, KeyIdIsTheOneMinisignPrints) {
  // The expected id comes from the comment in the key file, the other one from the parsed key
  // itself, so two separate sources have to agree.
  EXPECT_EQ(fw::key_id_text(public_key.key_id), key.key_id);
}

TEST_F(MinisignVerification, AcceptsAPrehashedSignatureAndRefusesEveryFault) {
  const std::string good =
      minisign_signature_file(key, package, "file:talvexia-1.7.0 version:1.7.0", false);
  // The unchanged signature must pass first; otherwise the refusals below, several of them derived
  // from it, would prove nothing.
  ASSERT_TRUE(verify(good, bytes)) << verify(good, bytes).error();

  Bytes one_byte_changed = bytes;
  // Flips a single bit, and behind the split at 3333, so it lies in the second piece that
  // digest_of hashes.
  one_byte_changed[4321] ^= 0x01;
  const std::string by_other_key =
      minisign_signature_file(other_key, package, "file:talvexia-1.7.0", false);
  const std::string legacy = minisign_signature_file(key, package, "file:talvexia-1.7.0", true);
  const std::string comment_changed =
      replace_line(good, 2, "trusted comment: file:talvexia-1.7.0 version:9.9.9");
  // The trusted comment's signature taken from another signature of the same file.
  const std::string other_global = replace_line(
      good, 3, line_of(minisign_signature_file(key, package, "file:x version:1.7.0", false), 3));

  struct Case {
    const char* name;
    std::string signature;
    Bytes file;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"one byte of the file changed", good, one_byte_changed,
       "the file does not match its signature"},
      {"signed by another key", by_other_key, bytes,
       "the signature was made with key " + other_key.key_id + ", not with key " + key.key_id},
      {"legacy form", legacy, bytes, "legacy signatures (not prehashed) are not accepted"},
      {"trusted comment changed", comment_changed, bytes,
       "the trusted comment does not match its signature"},
      {"global signature of another comment", other_global, bytes,
       "the trusted comment does not match its signature"},
      {"three lines only", good.substr(0, good.rfind('\n', good.size() - 2) + 1), bytes,
       "unreadable: the signature is not a minisign signature file"},
  };
  for (const auto& c : cases) {
    auto outcome = verify(c.signature, c.file);
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error(), c.error) << c.name;
  }
}

TEST(MinisignPublicKey, ReadsTheKeyFileAndRefusesOtherText) {
  EXPECT_FALSE(fw::parse_minisign_public_key(""));
  EXPECT_FALSE(
      fw::parse_minisign_public_key("untrusted comment: minisign public key 0\nnot base64!\n"));
  // A signature line is not a key line.
  EXPECT_FALSE(
      fw::parse_minisign_public_key("RUSf89RMHagKfNqyrB7HKf5MuJ8cnY6oS56AlZiavh36RekMmprnUk4gkkmpXE"
                                    "PhklPSzYaivvYGtdDtRZCDkmvenueWW4EA8AA="));
  // The comment line is optional: the bare key line, as it may be pasted into a setting, parses
  // too.
  auto key_line_only =
      fw::parse_minisign_public_key("RWSf89RMHagKfF4vntTTx8SzL27tAYEfccDFpU+4Jiaaiuq0JYuA6r8r\n");
  ASSERT_TRUE(key_line_only);
  EXPECT_EQ(fw::key_id_text(key_line_only.value().key_id), "7C0AA81D4CD4F39F");
}

}  // namespace
