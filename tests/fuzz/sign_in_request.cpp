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

// The second word of the first request line, as the client wrote it.
std::string_view first_request_target(std::string_view bytes) {
  const std::string_view line = bytes.substr(0, bytes.find('\n'));
  const auto first_space = line.find(' ');
  if (first_space == std::string_view::npos) return {};
  const std::string_view rest = line.substr(first_space + 1);
  return rest.substr(0, rest.find(' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static talvexia::RequestParse parse;
  const auto targets = parse.targets(bytes);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::string& target = targets[i];
    const auto route = talvexia::route_callback_target(target, kPort);
    if (route.kind != talvexia::CallbackRoute::Kind::redirect) continue;
    if (route.redirect_url != "http://localhost:3000" + target) std::abort();
    if (i != 0) continue;
    const std::string_view sent = first_request_target(bytes);
    if (sent != target) std::abort();
    for (std::string_view name : {"code", "state", "error"}) {
      if (parameter(route.redirect_url, name) != parameter(sent, name)) std::abort();
    }
  }
  return 0;
}
