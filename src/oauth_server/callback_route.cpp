/*
 * Sorts a request target by its path prefix, then by the presence of a "?", and for a redirect
 * rebuilds the full URL and chooses the result page's mode.
 */
#include "oauth_server/callback_route.h"

#include "oauth_server/text_contains.h"

namespace talvexia {
namespace {

constexpr std::string_view kCallbackPath = "/callback";
constexpr std::string_view kErrorMarker = "error=";

}  // namespace

CallbackRoute route_callback_target(std::string_view target, std::uint16_t port) {
  CallbackRoute route;
  if (!target.starts_with(kCallbackPath)) return route;
  if (target.find('?') == std::string_view::npos) {
    route.kind = CallbackRoute::Kind::pending;
    return route;
  }
  route.kind = CallbackRoute::Kind::redirect;
  route.redirect_url = "http://localhost:" + std::to_string(port) + std::string(target);
  route.mode = text_contains(target, kErrorMarker) ? PageMode::err : PageMode::ok;
  return route;
}

}  // namespace talvexia
