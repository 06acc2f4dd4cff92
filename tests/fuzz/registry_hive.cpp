// The registry hive file as the stand-in reads it from disk, where any program
// of the user can write it: a hive that reads is written and read back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/registry_hive.h"

namespace hive = platform::hive;

namespace {

bool same(const hive::Key& a, const hive::Key& b) {
  if (a.name != b.name || a.values.size() != b.values.size() ||
      a.subkeys.size() != b.subkeys.size())
    return false;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    const auto& x = a.values[i];
    const auto& y = b.values[i];
    if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
  }
  for (std::size_t i = 0; i < a.subkeys.size(); ++i) {
    if (!same(a.subkeys[i], b.subkeys[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = hive::hive_from_text(text);
  if (!read) return 0;
  const std::string written = hive::hive_to_text(*read);
  const auto back = hive::hive_from_text(written);
  if (!back || !same(*back, *read) || hive::hive_to_text(*back) != written) std::abort();
  return 0;
}
