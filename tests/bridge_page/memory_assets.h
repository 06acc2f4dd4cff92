// An asset table over in-memory files, built the way the build tool builds
// it, for pages served to a real web view in tests.
#pragma once

#include <brotli/encode.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "asset-table/perfect_hash.h"
#include "framework/assets.h"

namespace testing_support {

// Compresses each file with Brotli, gives each key its slot by a perfect hash, and hands out a
// table over the result. The entries hold plain addresses into keys_ and values_, so the object
// has to stay alive and in place as long as anything reads the table.
class MemoryAssets {
 public:
  explicit MemoryAssets(std::map<std::string, std::string> files) {
    for (auto& [key, body] : files) {
      keys_.push_back(key);
      // Goes in as the buffer's capacity and comes back from the encoder as the packed length, to
      // which the string is then cut.
      std::size_t size = BrotliEncoderMaxCompressedSize(body.size());
      std::string packed(size, '\0');
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            body.size(), reinterpret_cast<const uint8_t*>(body.data()), &size,
                            reinterpret_cast<uint8_t*>(packed.data()));
      packed.resize(size);
      values_.push_back(std::move(packed));
    }
    auto index = asset_table::build_perfect_hash(keys_);
    if (!index) throw std::runtime_error("no perfect hash");
    displacements_ = index->displacements;
    entries_.resize(keys_.size());
    // Addresses are taken only now that both vectors are full: a later push_back could move the
    // strings and leave them dangling.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      entries_[index->slot_of_key[i]] =
          fw::AssetEntry{reinterpret_cast<std::uint64_t>(keys_[i].data()), keys_[i].size(),
                         reinterpret_cast<std::uint64_t>(values_[i].data()), values_[i].size()};
    }
    table_.displacements = displacements_;
    table_.entries = entries_;
    table_.seed = index->seed;
  }
  const fw::AssetTable& table() const { return table_; }

 private:
  std::vector<std::string> keys_, values_;
  std::vector<fw::Displacement> displacements_;
  std::vector<fw::AssetEntry> entries_;
  fw::AssetTable table_;
};

}  // namespace testing_support
