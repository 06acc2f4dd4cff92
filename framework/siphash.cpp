/*
 * Mixes input into four 64-bit words, eight bytes at a time, and derives two 64-bit halves of
 * output from them. Bytes gather in a little-endian tail that is compressed whenever it is full,
 * so the way the input is cut into write() calls does not change the hash.
 */
#include "framework/siphash.h"

#include <bit>

namespace fw {
namespace {

// Holds references, so the same rounds run on the hasher's own words or on the local copies in
// finish().
struct State {
  std::uint64_t& v0;
  std::uint64_t& v1;
  std::uint64_t& v2;
  std::uint64_t& v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void rounds(int count) {
    for (int i = 0; i < count; ++i) round();
  }
};

}  // namespace

template <int C, int D>
SipHasher128<C, D>::SipHasher128(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      // The 128-bit form differs from the 64-bit one from the start.
      v1_(k1 ^ 0x646f72616e646f6dULL ^ 0xeeULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

template <int C, int D>
void SipHasher128<C, D>::compress(std::uint64_t block) {
  v3_ ^= block;
  State{v0_, v1_, v2_, v3_}.rounds(C);
  v0_ ^= block;
}

template <int C, int D>
void SipHasher128<C, D>::write(std::span<const std::uint8_t> bytes) {
  length_ += bytes.size();
  for (std::uint8_t byte : bytes) {
    tail_ |= std::uint64_t{byte} << (8 * tail_size_);
    if (++tail_size_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_size_ = 0;
    }
  }
}

template <int C, int D>
Hash128 SipHasher128<C, D>::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  State state{v0, v1, v2, v3};

  // Pending bytes fill at most the low 56 bits, and the length modulo 256 takes the top byte:
  // after 10 bytes, two are pending and the top byte is 10.
  const std::uint64_t last = tail_ | (length_ << 56);
  v3 ^= last;
  state.rounds(C);
  v0 ^= last;

  v2 ^= 0xee;
  state.rounds(D);
  Hash128 out;
  out.low = v0 ^ v1 ^ v2 ^ v3;

  v1 ^= 0xdd;
  state.rounds(D);
  out.high = v0 ^ v1 ^ v2 ^ v3;
  return out;
}

template class SipHasher128<1, 3>;
template class SipHasher128<2, 4>;

}  // namespace fw
