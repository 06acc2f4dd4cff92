// Requests on the sign-in listener's loopback port, where any local program or
// web page can send bytes: each connection's bytes go through the server's own
// parse and the listener's routing. A redirect carries the request line's
// target unchanged, so its code and state are the ones the browser sent.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oauth_server/callback_route.h"
#include "oauth_server/loopback_http_server.h"

namespace {

constexpr std::uint16_t kPort = 3000;

// A query parameter as the page reads it (first occurrence, not decoded).
std::optional<std::string_view> parameter(std::string_view url, std::string_view name) {
  auto query_at = url.find('?');
  if (query_at == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(query_at + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=')
      return pair.substr(name.size() + 1);
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The second word of each line, as the client wrote it: a request line's
// target. The server's parse splits a line at spaces, trims tabs around each
// piece and skips empty ones, and takes a fragment off the target before
// anything of ours sees it; browsers send neither tabs nor fragments.
std::vector<std::string_view> second_words(std::string_view bytes) {
  std::vector<std::string_view> words;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    int seen = 0;
    while (!line.empty() && seen < 2) {
      std::string_view piece = line.substr(0, line.find(' '));
      line.remove_prefix(std::min(piece.size() + 1, line.size()));
      piece.remove_prefix(std::min(piece.find_first_not_of('\t'), piece.size()));
      piece = piece.substr(0, piece.find_last_not_of('\t') + 1);
      if (piece.empty()) continue;
      if (++seen == 2) words.push_back(piece.substr(0, piece.find('#')));
    }
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static talvexia::RequestParse parse;
  const auto targets = parse.targets(bytes);
  // Each target is a request line's own, byte for byte, in the order sent
  // (a malformed request before it is answered 400 and reading goes on).
  const auto words = second_words(bytes);
  std::size_t next_word = 0;
  for (const std::string& target : targets) {
    while (next_word < words.size() && words[next_word] != target) ++next_word;
    if (next_word == words.size()) std::abort();
    const std::string_view sent = words[next_word++];
    const auto route = talvexia::route_callback_target(target, kPort);
    if (route.kind != talvexia::CallbackRoute::Kind::redirect) continue;
    if (route.redirect_url != "http://localhost:3000" + target) std::abort();
    for (std::string_view name : {"code", "state", "error"}) {
      if (parameter(route.redirect_url, name) != parameter(sent, name)) std::abort();
    }
  }
  return 0;
}
