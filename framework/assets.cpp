#include "framework/assets.h"

#include <brotli/decode.h>

#include <array>
#include <cstring>
#include <memory>

#include "framework/siphash.h"

namespace fw {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

const std::uint8_t* address_of(std::uint64_t address) {
  return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
}

// The whole brotli stream into a buffer that starts at the compressed length
// and doubles whenever the decoder needs more room.
std::optional<std::vector<std::uint8_t>> decompress(const std::uint8_t* data, std::size_t size) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out(size > 0 ? size : 1);
  std::size_t produced = 0;
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  for (;;) {
    std::size_t available_out = out.size() - produced;
    std::uint8_t* next_out = out.data() + produced;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = static_cast<std::size_t>(next_out - out.data());
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Trailing bytes after the stream's end mean the value is not one stream.
      if (available_in != 0) return std::nullopt;
      out.resize(produced);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    // An error, or input that ends before the stream does: a damaged value.
    return std::nullopt;
  }
}

}  // namespace

AssetKeyHash asset_key_hash(std::uint64_t seed, std::string_view key) {
  std::array<std::uint8_t, 8> length{};
  const std::uint64_t size = key.size();
  for (std::size_t i = 0; i < length.size(); ++i)
    length[i] = static_cast<std::uint8_t>(size >> (8 * i));

  SipHasher13 hasher(0, seed);
  hasher.write(length);
  hasher.write({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
  const Hash128 hash = hasher.finish();
  return AssetKeyHash{
      .g = static_cast<std::uint32_t>(hash.low >> 32),
      .f1 = static_cast<std::uint32_t>(hash.low),
      .f2 = static_cast<std::uint32_t>(hash.high),
  };
}

std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table,
                                                      std::string_view key) {
  if (table.entries.empty() || table.displacements.empty()) return std::nullopt;

  const AssetEntry& entry = table.entries[asset_slot(asset_key_hash(table.seed, key),
                                                     table.displacements, table.entries.size())];
  // Every key lands on some slot, so only an exact match is a hit.
  if (entry.key_length != key.size() ||
      (key.size() > 0 && std::memcmp(address_of(entry.key_address), key.data(), key.size()) != 0)) {
    return std::nullopt;
  }
  return decompress(address_of(entry.value_address), static_cast<std::size_t>(entry.value_length));
}

}  // namespace fw
