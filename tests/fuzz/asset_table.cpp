// The asset table behind the app's own scheme: a page may ask for any path.
// A table of keys and brotli values from the input is indexed the way the
// build indexes it; every lookup gives what brotli's one-shot decoder gives
// for that key's value, and a key not in the table gives nothing.
#include <brotli/decode.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "framework/assets.h"
#include "tools/asset-table/perfect_hash.h"

namespace {

// The same stream fed to brotli one byte at a time into a buffer that grows:
// the value must be one whole stream, nothing after it, of the recorded length.
std::optional<std::vector<std::uint8_t>> reference_decode(const std::string& value,
                                                          std::size_t decoded_length) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  std::vector<std::uint8_t> out;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  std::size_t at = 0;
  while (result != BROTLI_DECODER_RESULT_SUCCESS && result != BROTLI_DECODER_RESULT_ERROR) {
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && at == value.size()) return std::nullopt;
    const std::uint8_t* next_in = reinterpret_cast<const std::uint8_t*>(value.data()) + at;
    std::size_t available_in = result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT ? 1 : 0;
    std::uint8_t piece[64];
    std::uint8_t* next_out = piece;
    std::size_t available_out = sizeof piece;
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    at = static_cast<std::size_t>(next_in - reinterpret_cast<const std::uint8_t*>(value.data()));
    out.insert(out.end(), piece, next_out);
    if (out.size() > decoded_length) return std::nullopt;
  }
  if (result != BROTLI_DECODER_RESULT_SUCCESS || at != value.size() || out.size() != decoded_length)
    return std::nullopt;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(1, 8);
  std::vector<std::string> keys;
  std::vector<std::string> values;
  std::vector<std::uint64_t> lengths;
  for (std::size_t i = 0; i < count; ++i) {
    keys.push_back(input.ConsumeRandomLengthString(64));
    values.push_back(input.ConsumeRandomLengthString(512));
    lengths.push_back(input.ConsumeIntegralInRange<std::uint64_t>(0, 4096));
  }
  const std::string asked = input.ConsumeRemainingBytesAsString();

  const auto index = asset_table::build_perfect_hash(keys, 50);
  if (!index) return 0;  // duplicate keys: the build refuses them too
  std::vector<fw::AssetEntry> entries(count);
  std::vector<std::uint64_t> decoded_lengths(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t slot = index->slot_of_key[i];
    entries[slot] = {reinterpret_cast<std::uintptr_t>(keys[i].data()), keys[i].size(),
                     reinterpret_cast<std::uintptr_t>(values[i].data()), values[i].size()};
    decoded_lengths[slot] = lengths[i];
  }
  fw::AssetTable table;
  table.displacements = index->displacements;
  table.entries = entries;
  table.decoded_lengths = decoded_lengths;
  table.seed = index->seed;

  for (std::size_t i = 0; i <= count; ++i) {
    const std::string& key = i < count ? keys[i] : asked;
    std::size_t owner = count;
    for (std::size_t k = 0; k < count; ++k) {
      if (keys[k] == key) owner = k;
    }
    const auto found = fw::lookup_asset(table, key);
    if (owner == count) {
      if (found) std::abort();
      continue;
    }
    if (found != reference_decode(values[owner], lengths[owner])) std::abort();
  }
  return 0;
}
