// Byte-exact, case-sensitive substring test shared by the sign-in listener
// and the toast command: no normalisation of any kind.
#pragma once

#include <string_view>

namespace talvexia {

inline bool text_contains(std::string_view text, std::string_view pattern) {
  return text.find(pattern) != std::string_view::npos;
}

}  // namespace talvexia
