// Links as the URL standard parses and writes them back, for URLs of custom
// schemes. Special schemes (ftp, file, http, https, ws, wss) need domain and
// IPv4 processing that no link scheme does, and are not accepted here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fw {

struct LinkUrl {
  std::string scheme;  // in lower case
  std::string href;    // the standard's serialization
};

// `input` parsed with no base URL (invalid UTF-8 read as U+FFFD); nothing
// when the standard's parser fails, or when the scheme is a special one.
std::optional<LinkUrl> parse_link_url(std::string_view input);

}  // namespace fw
