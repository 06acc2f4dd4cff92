// The index construction and lookup on tables made here, away from the one
// real key set: other sizes, damaged values, recorded lengths that are not
// the stream's, values far larger than their compressed form.
#include "tools/asset-table/perfect_hash.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "framework/assets.h"

namespace {

// Builds small asset tables in memory and checks both halves of the scheme: the builder must give
// each key a slot of its own, and a lookup must find that slot and hand back the decompressed
// value or nothing. Values go into make_table already compressed or damaged on purpose, with the
// decoded lengths to record beside them. The entries hold raw addresses into the strings of a
// TestTable, so that object must stay alive and unchanged while its table is in use.
std::vector<std::string> keys_of_size(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i)
    keys.push_back("/assets/file-" + std::to_string(i) + ".js");
  return keys;
}

// `size` goes in as the capacity of `out` and comes back as the number of bytes written, so the
// string is cut to it afterwards. Left uncut, the value would end in padding and read as a damaged
// stream.
std::string brotli(const std::string& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

std::uint64_t address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// A table over the given files, laid out as the generator lays it out.
struct TestTable {
  // The entries point at the characters of these strings and of `values`, so neither may be
  // changed once make_table has filled the entries.
  std::vector<std::string> keys;
  std::vector<std::string> values;  // compressed
  asset_table::PerfectHash index;
  // Ordered by slot, as is `decoded_lengths`, while `keys` and `values` keep the caller's order;
  // `index.slot_of_key` translates between the two.
  std::vector<fw::AssetEntry> entries;
  std::vector<std::uint64_t> decoded_lengths;

  fw::AssetTable table() const {
    return fw::AssetTable{.displacements = index.displacements,
                          .entries = entries,
                          .decoded_lengths = decoded_lengths,
                          .seed = index.seed,
                          .global_csp_hashes = {},
                          .page_csp_hashes = {}};
  }
};

// `lengths` are the decoded lengths recorded for the values, in key order.
TestTable make_table(std::vector<std::string> keys, std::vector<std::string> values,
                     const std::vector<std::uint64_t>& lengths) {
  // The strings move to their final place first, because the addresses taken below must be those
  // of the strings the TestTable keeps.
  TestTable t{std::move(keys), std::move(values), {}, {}, {}};
  auto index = asset_table::build_perfect_hash(t.keys);
  EXPECT_TRUE(index.has_value());
  t.index = *index;
  t.entries.resize(t.keys.size());
  t.decoded_lengths.resize(t.keys.size());
  for (std::size_t i = 0; i < t.keys.size(); ++i) {
    // Scatters from key order to slot order: with slot_of_key {2, 0, 1}, key 0 lands in entries[2]
    // and its length in decoded_lengths[2].
    t.entries[t.index.slot_of_key[i]] = {address(t.keys[i].data()), t.keys[i].size(),
                                         address(t.values[i].data()), t.values[i].size()};
    t.decoded_lengths[t.index.slot_of_key[i]] = lengths.at(i);
  }
  // Returning moves the vectors at most, which leaves their strings where they are. A copied
  // TestTable would still point into the strings of the one it was copied from.
  return t;
}

TEST(PerfectHash, GivesEveryKeyItsOwnSlotForManySizes) {
  for (std::size_t count : {1u, 2u, 3u, 4u, 68u, 69u, 500u}) {
    const std::vector<std::string> keys = keys_of_size(count);
    const auto index = asset_table::build_perfect_hash(keys);
    ASSERT_TRUE(index.has_value()) << count << " keys";
    // One displacement for every three keys, rounded up: 3 keys give 1, 4 give 2, 68 and 69 both
    // give 23.
    EXPECT_EQ(index->displacements.size(), (count + 2) / 3) << count << " keys";

    std::vector<std::size_t> slots = index->slot_of_key;
    std::sort(slots.begin(), slots.end());
    std::vector<std::size_t> all(count);
    std::iota(all.begin(), all.end(), 0);
    // Sorted slots equal to 0..count-1 rule out a shared slot, a gap and a slot out of range in
    // one comparison.
    EXPECT_EQ(slots, all) << count << " keys";

    // The slots recorded are the ones a lookup computes.
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(
          fw::asset_slot(fw::asset_key_hash(index->seed, keys[i]), index->displacements, count),
          index->slot_of_key[i]);
    }
  }
}

TEST(PerfectHash, IsTheSameForTheSameKeysAndRefusesDuplicates) {
  const std::vector<std::string> keys = keys_of_size(68);
  const auto first = asset_table::build_perfect_hash(keys);
  const auto second = asset_table::build_perfect_hash(keys);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->seed, second->seed);
  EXPECT_EQ(first->slot_of_key, second->slot_of_key);

  // Equal strings hash alike under every seed, so no seed can part them and the builder has to
  // give up.
  EXPECT_FALSE(asset_table::build_perfect_hash({"/a", "/b", "/a"}).has_value());
}

TEST(LookupAsset, GivesBackValuesFarLargerThanTheirCompressedForm) {
  const std::string big(3'000'000, 'x');
  const std::string small = "tiny";
  TestTable t = make_table({"/big.txt", "/small.txt", "/empty.txt"},
                           {brotli(big), brotli(small), brotli("")}, {big.size(), small.size(), 0});
  // Keeps the premise true: under 100 bytes must grow to 3,000,000, a ratio above 30,000.
  ASSERT_LT(t.values[0].size(), 100u);

  const auto found_big = fw::lookup_asset(t.table(), "/big.txt");
  ASSERT_TRUE(found_big.has_value());
  EXPECT_EQ(std::string(found_big->begin(), found_big->end()), big);
  const auto found_small = fw::lookup_asset(t.table(), "/small.txt");
  ASSERT_TRUE(found_small.has_value());
  EXPECT_EQ(std::string(found_small->begin(), found_small->end()), small);
  const auto found_empty = fw::lookup_asset(t.table(), "/empty.txt");
  // An empty file is found with no bytes, which callers must be able to tell from a file that is
  // not there.
  ASSERT_TRUE(found_empty.has_value());
  EXPECT_TRUE(found_empty->empty());
}

TEST(LookupAsset, FindsNothingForDamagedValuesOrAnEmptyTable) {
  const std::string text(10'000, 'y');
  std::string truncated = brotli(text);
  truncated.resize(truncated.size() / 2);
  // The stream itself is whole and decodes to the recorded length; only the four bytes after it
  // make the value damaged.
  std::string trailing = brotli(text) + "junk";
  // The recorded lengths are right for the undamaged text, so a refusal of the first two comes
  // from the stream and not from a wrong length.
  TestTable t = make_table({"/truncated", "/trailing", "/garbage"},
                           {truncated, trailing, std::string("\xff\xff\xff\xff not brotli", 15)},
                           {text.size(), text.size(), text.size()});
  for (const std::string& key : t.keys)
    EXPECT_FALSE(fw::lookup_asset(t.table(), key).has_value()) << key;

  EXPECT_FALSE(fw::lookup_asset(fw::AssetTable{}, "/index.html").has_value());
}

// The recorded length sizes the output once: a stream that decodes to more
// or to fewer bytes than recorded is as damaged as a broken one.
TEST(LookupAsset, FindsNothingWhenTheRecordedLengthIsNotTheStreams) {
  // Exactly 42 bytes, so the lengths tried are 42, 41, 43, 0 and 1,048,576.
  const std::string text = "a file of forty-two bytes, give or take...";
  const struct {
    std::uint64_t recorded;
    bool found;
  } cases[] = {
      {text.size(), true}, {text.size() - 1, false}, {text.size() + 1, false}, {0, false},
      {1 << 20, false},
  };
  for (const auto& c : cases) {
    TestTable t = make_table({"/file.txt", "/other.txt"}, {brotli(text), brotli("other")},
                             {c.recorded, 5});
    const auto found = fw::lookup_asset(t.table(), "/file.txt");
    EXPECT_EQ(found.has_value(), c.found) << "recorded " << c.recorded;
    if (found) {
      EXPECT_EQ(std::string(found->begin(), found->end()), text);
    }
    // The wrong length spoils only its own entry; the neighbour in the same table still decodes.
    EXPECT_TRUE(fw::lookup_asset(t.table(), "/other.txt").has_value()) << "recorded " << c.recorded;
  }

  // A table that records no lengths cannot size any output.
  TestTable t = make_table({"/file.txt"}, {brotli(text)}, {text.size()});
  // Keys and entries stay intact, so the missing lengths alone must make the lookup fail.
  fw::AssetTable without_lengths = t.table();
  without_lengths.decoded_lengths = {};
  EXPECT_FALSE(fw::lookup_asset(without_lengths, "/file.txt").has_value());
}

}  // namespace
