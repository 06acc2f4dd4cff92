// One call from a page as the bridge receives it: a JSON text holding the
// command's name, its arguments and the invoke key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/json.h"

namespace fw {

struct PageCall {
  std::string name;
  Json arguments;   // as sent; an object when the page sent none
  std::string key;  // empty when the page sent none
};

// Nothing when the text is not a JSON object with a string "cmd": a malformed call.
std::optional<PageCall> parse_page_call(std::string_view text);

}  // namespace fw
