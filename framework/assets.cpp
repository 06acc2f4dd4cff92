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

// The whole brotli stream, in one call, into a buffer of the length the table
// records for it. A stream that needs more room, ends early, leaves bytes over
// or fills less than that length is a damaged value.
std::optional<std::vector<std::uint8_t>> decompress(const std::uint8_t* data, std::size_t size,
                                                    std::size_t decoded_size) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out(decoded_size);
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  std::size_t available_out = out.size();
  std::uint8_t* next_out = out.data();
  const BrotliDecoderResult result = BrotliDecoderDecompressStream(
      decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0) {
    return std::nullopt;
  }
  return out;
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
  if (table.entries.empty() || table.displacements.empty() ||
      table.decoded_lengths.size() != table.entries.size()) {
    return std::nullopt;
  }

  const std::size_t slot =
      asset_slot(asset_key_hash(table.seed, key), table.displacements, table.entries.size());
  const AssetEntry& entry = table.entries[slot];
  // Every key lands on some slot, so only an exact match is a hit.
  if (entry.key_length != key.size() ||
      (key.size() > 0 && std::memcmp(address_of(entry.key_address), key.data(), key.size()) != 0)) {
    return std::nullopt;
  }
  return decompress(address_of(entry.value_address), static_cast<std::size_t>(entry.value_length),
                    static_cast<std::size_t>(table.decoded_lengths[slot]));
}

}  // namespace fw
