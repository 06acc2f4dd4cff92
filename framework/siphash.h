// SipHash with its 128-bit output, fed incrementally. The asset index hashes
// keys with the 1-3 variant; the round counts are parameters so that the same
// code also serves the reference 2-4 variant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fw {

// The 128-bit result: `low` is the first eight output bytes read as a
// little-endian number, `high` the last eight.
struct Hash128 {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

template <int CompressionRounds, int FinalizationRounds>
class SipHasher128 {
 public:
  SipHasher128(std::uint64_t k0, std::uint64_t k1);

  void write(std::span<const std::uint8_t> bytes);
  // The hash of everything written so far; the hasher stays usable.
  Hash128 finish() const;

 private:
  void compress(std::uint64_t block);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;     // pending bytes of the unfinished block, little-endian
  std::size_t tail_size_ = 0;  // 0..7
  std::uint64_t length_ = 0;   // bytes written, modulo 2^64 (only its low byte is used)
};

extern template class SipHasher128<1, 3>;
extern template class SipHasher128<2, 4>;

using SipHasher13 = SipHasher128<1, 3>;
using SipHasher24 = SipHasher128<2, 4>;

}  // namespace fw
