// The asset lookup benchmark: `lookup_asset` over the embedded table for the
// script bundle, the other files the first page loads, and a key the table
// lacks. The reference for a file is a plain copy of its decoded bytes (what
// serving from an uncompressed table would cost); for the miss, a lookup of
// the same key in a std::unordered_map over the same keys.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/embedded_assets.h"
#include "framework/assets.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBatches = 31;
constexpr auto kBatchTime = std::chrono::milliseconds(4);

// Keeps the compiler from dropping work whose result is never read.
template <typename T>
void keep(const T* pointer) {
  asm volatile("" : : "r"(pointer) : "memory");
}

// Median time of one call in microseconds: batches long enough for the clock,
// the batch size found by doubling first.
double median_us(const std::function<void()>& work) {
  int repetitions = 1;
  for (;;) {
    const auto start = Clock::now();
    for (int i = 0; i < repetitions; ++i) work();
    if (Clock::now() - start >= kBatchTime || repetitions >= (1 << 24)) break;
    repetitions *= 2;
  }
  std::vector<double> per_call;
  for (int batch = 0; batch < kBatches; ++batch) {
    const auto start = Clock::now();
    for (int i = 0; i < repetitions; ++i) work();
    const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
    per_call.push_back(spent.count() / repetitions);
  }
  std::nth_element(per_call.begin(), per_call.begin() + kBatches / 2, per_call.end());
  return per_call[kBatches / 2];
}

std::vector<std::string_view> keys_of(const fw::AssetTable& table) {
  std::vector<std::string_view> keys;
  for (const fw::AssetEntry& entry : table.entries) {
    keys.emplace_back(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(entry.key_address)),
                      static_cast<std::size_t>(entry.key_length));
  }
  return keys;
}

// The one key with this beginning and ending; the built names carry a content hash.
std::string_view key_like(const std::vector<std::string_view>& keys, std::string_view prefix,
                          std::string_view suffix) {
  std::string_view found;
  for (std::string_view key : keys) {
    if (key.size() >= prefix.size() + suffix.size() && key.starts_with(prefix) &&
        key.ends_with(suffix)) {
      if (!found.empty()) {
        std::fprintf(stderr, "asset lookup: more than one %.*s*%.*s\n", int(prefix.size()),
                     prefix.data(), int(suffix.size()), suffix.data());
        std::exit(1);
      }
      found = key;
    }
  }
  if (found.empty()) {
    std::fprintf(stderr, "asset lookup: no %.*s*%.*s in the table\n", int(prefix.size()),
                 prefix.data(), int(suffix.size()), suffix.data());
    std::exit(1);
  }
  return found;
}

void print_row(std::string_view label, std::size_t bytes, double lookup, double reference) {
  std::printf("%-52.*s%9zu%11.2f%11.2f%8.1f\n", int(label.size()), label.data(), bytes, lookup,
              reference, reference > 0 ? lookup / reference : 0.0);
}

}  // namespace

int main() {
  const fw::AssetTable& table = talvexia::embedded_asset_table();
  const std::vector<std::string_view> keys = keys_of(table);

  // What the first page asks for, bundle first: the shell, its script and
  // stylesheet, the lockup image and the four faces its text is set in.
  const std::vector<std::string_view> first_page = {
      key_like(keys, "/assets/index-", ".js"),
      "/index.html",
      key_like(keys, "/assets/index-", ".css"),
      "/talvexia-lockup.svg",
      key_like(keys, "/assets/inter-latin-400-normal-", ".woff2"),
      key_like(keys, "/assets/inter-latin-500-normal-", ".woff2"),
      key_like(keys, "/assets/dm-mono-latin-400-normal-", ".woff2"),
      key_like(keys, "/assets/dm-mono-latin-500-normal-", ".woff2"),
  };

  std::printf("%-52s%9s%11s%11s%8s\n", "asset lookup, median per call", "bytes", "lookup us",
              "ref us", "ratio");
  double lookup_total = 0, reference_total = 0;
  std::size_t bytes_total = 0;
  for (std::string_view key : first_page) {
    const auto decoded = fw::lookup_asset(table, key);
    if (!decoded) {
      std::fprintf(stderr, "asset lookup: %.*s is not in the table\n", int(key.size()), key.data());
      return 1;
    }
    const double lookup = median_us([&] {
      const auto found = fw::lookup_asset(table, key);
      keep(found->data());
    });
    const double reference = median_us([&] {
      const std::vector<std::uint8_t> copy(decoded->begin(), decoded->end());
      keep(copy.data());
    });
    print_row(key, decoded->size(), lookup, reference);
    lookup_total += lookup;
    reference_total += reference;
    bytes_total += decoded->size();
  }
  print_row("first page, all " + std::to_string(first_page.size()) + " files", bytes_total,
            lookup_total, reference_total);

  std::unordered_map<std::string_view, std::size_t> plain_map;
  for (std::string_view key : keys) plain_map.emplace(key, key.size());
  const std::string_view missing = "/assets/index-00000000.js";
  const double miss = median_us([&] {
    const auto found = fw::lookup_asset(table, missing);
    keep(&found);
  });
  const double map_miss = median_us([&] {
    const auto found = plain_map.find(missing);
    keep(&found);
  });
  print_row("a miss (reference: std::unordered_map)", 0, miss, map_miss);
  std::printf("reference: a plain copy of the decoded bytes; %d batches of at least %lld ms each\n",
              kBatches, static_cast<long long>(kBatchTime.count()));
  return 0;
}
