// Builds the hash-and-displace index of the asset table for a given key set:
// a seed and displacement pairs under which every key gets a slot of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/assets.h"

namespace asset_table {

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<fw::Displacement> displacements;
  // slot_of_key[i] is the slot of keys[i]; the slots are a permutation of 0..n-1.
  std::vector<std::size_t> slot_of_key;
};

// Keys per displacement pair, on average.
inline constexpr std::size_t kKeysPerDisplacement = 3;

// Tries seeds from a fixed sequence, so the same key set always gives the
// same index. Nothing when the keys contain duplicates or no seed worked
// within `max_seeds` tries.
std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys,
                                              std::size_t max_seeds = 1000);

}  // namespace asset_table
