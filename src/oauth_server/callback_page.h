// The sign-in result page: one self-contained HTML document held in the
// program with a single "{{MODE}}" placeholder, and the 200 answer that
// carries it in one of the three page modes.
#pragma once

#include <string_view>

#include "oauth_server/http_answer.h"

namespace talvexia {

enum class PageMode {
  pending,  // no query: the page forwards the address's fragment
  ok,
  err,
};

// "pending", "ok" or "err".
std::string_view page_mode_word(PageMode mode);

// The document with its placeholder still in place.
std::string_view callback_page_template();

// Status 200, Content-Type "text/html; charset=utf-8", and the template with
// the mode word in place of the placeholder.
HttpAnswer callback_page(PageMode mode);

}  // namespace talvexia
