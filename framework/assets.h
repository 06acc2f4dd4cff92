// The embedded asset table: brotli-compressed files found by their path
// through a perfect-hash index made at build time for exactly that key set,
// and `lookup_asset`, which finds and decompresses one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace fw {

// One slot of the table, four 64-bit fields (32 bytes): where the key's bytes
// and the compressed file lie in the program's read-only data, and their lengths.
struct AssetEntry {
  std::uint64_t key_address;
  std::uint64_t key_length;
  std::uint64_t value_address;
  std::uint64_t value_length;
};
static_assert(sizeof(AssetEntry) == 32);

// One displacement pair of the index.
struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

// A content-security source expression such as "'sha256-...'".
enum class CspHashKind { Script, Style };
struct CspHash {
  CspHashKind kind;
  std::string_view value;
};

// Content-security hashes of one page, found through an index of the same form.
struct CspPageEntry {
  std::string_view page;
  std::span<const CspHash> hashes;
};
struct CspPageMap {
  std::span<const Displacement> displacements;
  std::span<const CspPageEntry> entries;
  std::uint64_t seed = 0;
};

// Everything the build embeds about the front end's files.
struct AssetTable {
  std::span<const Displacement> displacements;
  std::span<const AssetEntry> entries;  // in slot order
  // The uncompressed length of each entry's file, in the same order, so that
  // a lookup allocates its output once and decodes in one call.
  std::span<const std::uint64_t> decoded_lengths;
  std::uint64_t seed = 0;
  std::span<const CspHash> global_csp_hashes;
  CspPageMap page_csp_hashes;
};

// The parts of a key's hash that place it: g picks the displacement pair,
// f1 and f2 combine with it into the slot.
struct AssetKeyHash {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

// SipHash-1-3 (128-bit) keyed with k0 = 0 and k1 = seed, over the key's
// length as a 64-bit little-endian number followed by its bytes.
AssetKeyHash asset_key_hash(std::uint64_t seed, std::string_view key);

// The slot of a key; `displacements` and `slot_count` must not be empty or zero.
inline std::size_t asset_slot(const AssetKeyHash& hash, std::span<const Displacement> displacements,
                              std::size_t slot_count) {
  const Displacement& d = displacements[hash.g % displacements.size()];
  const std::uint32_t mixed = d.d2 + hash.f1 * d.d1 + hash.f2;  // wraps around in 32 bits
  return mixed % slot_count;
}

// The uncompressed bytes of the file with this key, or nothing when no asset
// has it. Keys are absolute paths such as "/index.html", compared exactly.
// A value that is not exactly one brotli stream of its recorded decoded
// length, or a table without those lengths, also gives nothing.
std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table,
                                                      std::string_view key);

}  // namespace fw
