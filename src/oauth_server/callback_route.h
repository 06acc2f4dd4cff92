// What the sign-in listener does with one request target: a target off the
// callback path is not found, the bare callback path gets the page that
// forwards the address's fragment, and one with a query is the redirect.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "oauth_server/callback_page.h"

namespace talvexia {

struct CallbackRoute {
  enum class Kind { not_found, pending, redirect };
  Kind kind = Kind::not_found;
  // For a redirect: the URL handed to the page, and the result page's mode.
  std::string redirect_url;
  PageMode mode = PageMode::ok;
};

CallbackRoute route_callback_target(std::string_view target, std::uint16_t port);

}  // namespace talvexia
