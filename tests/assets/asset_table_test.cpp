// The embedded table against the built front end it was generated from
// (${TALVEXIA_BINARY_DIR}/web-dist): same files, same bytes, each at the slot
// its key hashes to, and the entry script's content-security hash.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <string_view>

#include "config/embedded_assets.h"
#include "framework/assets.h"
#include "framework/siphash.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends as they are, which the byte comparison needs. A file that cannot be
// opened reads as empty.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The entry stores its key as a plain address and a length. The view points into the table and
// copies nothing.
std::string_view key_of(const fw::AssetEntry& entry) {
  return {reinterpret_cast<const char*>(static_cast<std::uintptr_t>(entry.key_address)),
          static_cast<std::size_t>(entry.key_length)};
}

// The slot of a key worked out here from first principles: SipHash-1-3 with
// k0 = 0 and k1 = seed over (length as 64-bit little-endian, key bytes);
// g, f1, f2 from its halves; pair g mod the pair count; (d2 + f1*d1 + f2) in
// 32 bits, mod the slot count.
std::size_t expected_slot(const fw::AssetTable& table, std::string_view key) {
  // The length goes in before the key, lowest byte first: the 11 bytes of "/index.html" give 11
  // followed by seven zeros.
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i)
    length[i] = static_cast<std::uint8_t>(std::uint64_t{key.size()} >> (8 * i));
  fw::SipHasher13 hasher(0, table.seed);
  hasher.write(length);
  hasher.write({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
  const fw::Hash128 hash = hasher.finish();
  // A low half of 0x0000000500000007 gives g = 5 and f1 = 7.
  const std::uint32_t g = hash.low >> 32, f1 = static_cast<std::uint32_t>(hash.low),
                      f2 = static_cast<std::uint32_t>(hash.high);
  const fw::Displacement d = table.displacements[g % table.displacements.size()];
  // The sum is cut to 32 bits before the modulo, so 2^32 + 5 counts as 5. With d1 = 2, d2 = 3, f1
  // = 7 and f2 = 4 it is 3 + 14 + 4 = 21, which is slot 1 of 10. Neither list may be empty.
  return static_cast<std::uint32_t>(d.d2 + f1 * d.d1 + f2) % table.entries.size();
}

class EmbeddedAssets : public ::testing::Test {
 protected:
  // Reads the built files once for all tests of the suite. The keys take the table's form:
  // web-dist/assets/a.js becomes "/assets/a.js".
  static void SetUpTestSuite() {
    const char* binary_dir = std::getenv("TALVEXIA_BINARY_DIR");
    ASSERT_NE(binary_dir, nullptr) << "TALVEXIA_BINARY_DIR is not set";
    const fs::path dist = fs::path(binary_dir) / "web-dist";
    ASSERT_TRUE(fs::is_directory(dist)) << dist;
    // The map is static, so a repeated run in the same process would otherwise keep old entries.
    files_.clear();
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
      if (item.is_regular_file())
        files_["/" + fs::relative(item.path(), dist).generic_string()] = read_file(item.path());
    }
  }
  static const std::map<std::string, std::string>& files() { return files_; }
  static const fw::AssetTable& table() { return talvexia::embedded_asset_table(); }

 private:
  static inline std::map<std::string, std::string> files_;
};

TEST_F(EmbeddedAssets, HoldsThePageShellOneBundleOneStylesheetTheLockupAndTheFonts) {
  std::map<std::string, int> kinds;
  for (const auto& [key, bytes] : files()) {
    if (key == "/index.html" || key == "/talvexia-lockup.svg") {
      ++kinds[key];
    } else if (std::regex_match(key, std::regex(R"(/assets/index-[0-9a-f]{8}\.js)"))) {
      ++kinds["bundle"];
    } else if (std::regex_match(key, std::regex(R"(/assets/index-[0-9a-f]{8}\.css)"))) {
      ++kinds["stylesheet"];
    } else if (std::regex_match(
                   key,
                   std::regex(
                       R"(/assets/(inter|dm-mono)-[a-z-]+-[4-7]00-normal-[0-9a-f]{8}\.woff2?)"))) {
      ++kinds["font"];
    } else {
      ADD_FAILURE() << "unexpected file " << key;
    }
  }
  const std::map<std::string, int> expected = {{"/index.html", 1},
                                               {"/talvexia-lockup.svg", 1},
                                               {"bundle", 1},
                                               {"stylesheet", 1},
                                               {"font", 64}};
  // A kind with no file has no entry in the map, so a missing kind fails here just as a wrong
  // count does.
  EXPECT_EQ(kinds, expected);

  EXPECT_EQ(table().entries.size(), files().size());
  // One displacement pair serves up to three keys, rounded up: the 68 files expected above give 70
  // / 3 = 23 pairs.
  EXPECT_EQ(table().displacements.size(), (files().size() + 2) / 3);
}

TEST_F(EmbeddedAssets, FindsEveryFileAtItsOwnSlotWithItsExactBytes) {
  std::map<std::string, int> seen;
  for (const auto& [key, bytes] : files()) {
    // The slot is computed without lookup_asset, so the table's layout and the program's own
    // lookup are checked separately.
    const std::size_t slot = expected_slot(table(), key);
    const fw::AssetEntry& entry = table().entries[slot];
    EXPECT_EQ(key_of(entry), key) << "slot " << slot;
    ++seen[std::string(key_of(entry))];

    const auto found = fw::lookup_asset(table(), key);
    ASSERT_TRUE(found.has_value()) << key;
    EXPECT_EQ(found->size(), bytes.size()) << key;
    // Comparing inside EXPECT_TRUE keeps a failure from printing whole binary files.
    EXPECT_TRUE(std::string(found->begin(), found->end()) == bytes) << key;
  }
  // No slot is shared and none holds a key the build does not have.
  EXPECT_EQ(seen.size(), table().entries.size());
}

TEST_F(EmbeddedAssets, FindsNothingForNearMisses) {
  // The last entry passes its length, 12, so that the zero byte is part of the key. Without it the
  // string would end after 11 characters and be the real key.
  const std::string near_misses[] = {
      "/Index.html",
      "/index.htmL",
      "/INDEX.HTML",  // case of letters
      "index.html",   // no leading slash
      "",             // empty key
      "/index.html/",
      "/index.html ",
      "//index.html",
      std::string("/index.html\0", 12),
  };
  for (const std::string& key : near_misses) {
    EXPECT_FALSE(fw::lookup_asset(table(), key).has_value()) << '"' << key << '"';
  }
  for (const auto& [key, bytes] : files()) {
    EXPECT_FALSE(fw::lookup_asset(table(), key.substr(1)).has_value()) << key.substr(1);
  }
}

TEST_F(EmbeddedAssets, CarriesTheBundlesScriptHash) {
  const std::string& shell = files().at("/index.html");
  // The match refers into the shell text, which stays alive in files_. Group 1 is the script's
  // address, which doubles as the bundle's key.
  std::smatch script;
  ASSERT_TRUE(std::regex_search(shell, script,
                                std::regex(R"(<script type="module" crossorigin src="([^"]+)\")")));
  const std::string& bundle = files().at(script[1]);

  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bundle.data()), bundle.size());
  // The macro's length includes the terminating zero, so the buffer can be read as a C string.
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);

  ASSERT_EQ(table().global_csp_hashes.size(), 1u);
  const fw::CspHash& hash = table().global_csp_hashes[0];
  EXPECT_EQ(hash.kind, fw::CspHashKind::Script);
  EXPECT_EQ(hash.value, "'sha256-" + std::string(base64) + "'");
  // 32 digest bytes make 44 base64 characters; with the 8 of "'sha256-" and the closing quote that
  // is 53.
  EXPECT_EQ(hash.value.size(), 53u);

  // The script hash is held for all pages, so the table per page stays empty, yet it still carries
  // the same seed.
  EXPECT_TRUE(table().page_csp_hashes.entries.empty());
  EXPECT_EQ(table().page_csp_hashes.seed, table().seed);
}

}  // namespace
