// Wildcard matching of one name against a pattern in which "*" stands for
// any run of characters (window labels, path components).
#pragma once

#include <string_view>

namespace fw {
bool wildcard_match(std::string_view pattern, std::string_view text);
}
