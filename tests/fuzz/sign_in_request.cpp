// Requests on the sign-in listener's loopback port, where any local program or
// web page can send bytes: each connection's bytes go through the server's own
// parse and the listener's routing. A redirect carries the request line's
// target unchanged, so its code and state are the ones the browser sent.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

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

// Where `target` next stands in the bytes from `from` on as a word of its
// own, as a request line carries it: after a blank, before a blank, a line end
// or a "#" (the server's parse trims tabs around words and takes a fragment
// off the target; browsers send neither). npos when it does not.
std::size_t word_at(std::string_view bytes, std::string_view target, std::size_t from) {
  constexpr std::string_view kBefore = " \t";
  constexpr std::string_view kAfter = " \t#\r\n";
  for (auto at = bytes.find(target, from); at != std::string_view::npos;
       at = bytes.find(target, at + 1)) {
    const auto end = at + target.size();
    if (at > 0 && kBefore.find(bytes[at - 1]) != std::string_view::npos &&
        (end == bytes.size() || kAfter.find(bytes[end]) != std::string_view::npos))
      return at;
  }
  return std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static talvexia::RequestParse parse;
  const auto targets = parse.targets(bytes);
  // Each target is the client's own bytes, in the order sent: nothing decoded
  // or normalised (a malformed request before it is answered 400 and reading
  // goes on, so a target need not be the first).
  std::size_t from = 0;
  for (const std::string& target : targets) {
    const auto at = word_at(bytes, target, from);
    if (at == std::string_view::npos) std::abort();
    const std::string_view sent = bytes.substr(at, target.size());
    from = at + target.size();
    const auto route = talvexia::route_callback_target(target, kPort);
    if (route.kind != talvexia::CallbackRoute::Kind::redirect) continue;
    if (route.redirect_url != "http://localhost:3000" + target) std::abort();
    for (std::string_view name : {"code", "state", "error"}) {
      if (parameter(route.redirect_url, name) != parameter(sent, name)) std::abort();
    }
  }
  return 0;
}
