/*
 * Searches for a seed and per-bucket displacement pairs that send n distinct keys to n different
 * slots. Each attempt hashes the keys under one seed, groups them into buckets, then places whole
 * buckets greedily, trying pairs until one puts every member in a free slot. A bucket that cannot
 * be placed ends the attempt, and the outer loop moves on to the next seed. Nothing here is
 * random, so results are repeatable.
 */
#include "tools/asset-table/perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace asset_table {
namespace {

// SplitMix64: a fixed, well-mixed sequence of candidate seeds.
std::uint64_t next_seed(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::optional<PerfectHash> try_seed(const std::vector<std::string>& keys, std::uint64_t seed) {
  const std::size_t n = keys.size();
  // Rounds up so a partial group still gets a bucket: 7 keys give (7 + 2) / 3 = 3.
  const std::size_t bucket_count = (n + kKeysPerDisplacement - 1) / kKeysPerDisplacement;

  std::vector<fw::AssetKeyHash> hashes;
  hashes.reserve(n);
  for (const std::string& key : keys) hashes.push_back(fw::asset_key_hash(seed, key));

  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);

  // Fullest buckets first, while most slots are still free.
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // Stability keeps equal-sized buckets in index order, which the repeatable result depends on.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  PerfectHash result;
  result.seed = seed;
  result.displacements.assign(bucket_count, fw::Displacement{0, 0});
  result.slot_of_key.assign(n, 0);
  std::vector<bool> taken(n, false);
  std::vector<std::size_t> slots;

  for (std::size_t bucket : order) {
    const std::vector<std::size_t>& members = buckets[bucket];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        // The trial pair goes into the result first because the slot computation is handed that
        // array.
        result.displacements[bucket] = fw::Displacement{d1, d2};
        slots.clear();
        bool fits = true;
        for (std::size_t key : members) {
          const std::size_t slot = fw::asset_slot(hashes[key], result.displacements, n);
          // taken covers only buckets already placed; slots catches two keys of this bucket
          // colliding with each other.
          if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
            fits = false;
            break;
          }
          slots.push_back(slot);
        }
        if (!fits) continue;
        for (std::size_t j = 0; j < members.size(); ++j) {
          taken[slots[j]] = true;
          result.slot_of_key[members[j]] = slots[j];
        }
        placed = true;
      }
    }
    // All n * n pairs failed; earlier buckets are not moved to make room.
    if (!placed) return std::nullopt;
  }
  return result;
}

}  // namespace

std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys,
                                              std::size_t max_seeds) {
  // Equal keys hash alike under every seed, so no attempt could separate them.
  if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size()) return std::nullopt;
  if (keys.empty()) return PerfectHash{};

  std::uint64_t state = 0x7461'6c76'6578'6961ULL;  // "talvexia"
  for (std::size_t attempt = 0; attempt < max_seeds; ++attempt) {
    if (auto found = try_seed(keys, next_seed(state))) return found;
  }
  return std::nullopt;
}

}  // namespace asset_table
