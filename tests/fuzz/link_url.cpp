// Link URLs as a launch's arguments and the deep-link plugin read them: a
// parsed link's serialisation parses again to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/plugins/link_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto link = fw::parse_link_url(input);
  if (!link) return 0;
  if (link->scheme.empty() || !link->href.starts_with(link->scheme + ":")) std::abort();
  for (char c : link->scheme) {
    if (c >= 'A' && c <= 'Z') std::abort();
  }
  const auto again = fw::parse_link_url(link->href);
  if (!again || again->href != link->href || again->scheme != link->scheme) std::abort();
  return 0;
}
