/*
 * Decides whether a credential key may become a file name by scanning its bytes for forbidden
 * characters and then comparing it, whole and up to its first dot, with reserved device names.
 */
#include "credentials/credential_key.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace talvexia {
namespace {

constexpr std::string_view kForbiddenCharacters = "\"\\/:*?<>|";

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

bool is_device_name(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kPlain{"CON", "PRN", "AUX", "NUL"};
  for (auto device : kPlain) {
    if (equals_ignoring_ascii_case(name, device)) return true;
  }
  // "com1" and "LPT9" are refused here, while "COM0" fails the digit test and "COM10" the size
  // test, so both stay ordinary names.
  if (name.size() == 4 && name[3] >= '1' && name[3] <= '9') {
    auto stem = name.substr(0, 3);
    return equals_ignoring_ascii_case(stem, "COM") || equals_ignoring_ascii_case(stem, "LPT");
  }
  return false;
}

}  // namespace

bool is_plain_file_name(std::string_view key) {
  if (key.empty() || key == "." || key == "..") return false;
  for (unsigned char c : key) {
    // In UTF-8 every byte below 0x20 is the character itself: no multi-byte
    // sequence contains one.
    if (c < 0x20 || kForbiddenCharacters.find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  // The second test is for names with an extension: "nul.tar.gz" is cut to "nul" and refused.
  // Without a dot, find gives npos and substr returns the whole key again.
  return !is_device_name(key) && !is_device_name(key.substr(0, key.find('.')));
}

}  // namespace talvexia
