/*
 * Orders two versions by major, minor and patch, and only when those tie by the dot-separated
 * identifiers of their pre-release strings. Identifiers are compared in pairs from the left and
 * the first difference decides, so 1.0.0-alpha.2 sorts before 1.0.0-alpha.10.
 */
#include "framework/semver.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace fw {
namespace {

std::vector<std::string_view> split_identifiers(std::string_view text) {
  std::vector<std::string_view> parts;
  // Without this check the loop would yield one empty identifier for empty text.
  if (text.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = text.find('.', start);
    parts.push_back(
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool is_numeric(std::string_view identifier) {
  return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a), b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // Parsed versions carry no leading zeros, so the longer number is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // Digit strings of equal length sort as their numbers do, with no conversion that could
    // overflow.
    return a.compare(b) <=> 0;
  }
  // A number ranks below a word: 1.0.0-1 comes before 1.0.0-alpha.
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;  // ASCII order
}

}  // namespace

std::strong_ordering compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // A release outranks every pre-release of the same core.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  const auto left = split_identifiers(a.pre_release), right = split_identifiers(b.pre_release);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    if (auto c = compare_identifiers(left[i], right[i]); c != 0) return c;
  }
  // All shared identifiers are equal here, so the shorter list ranks lower: alpha comes before
  // alpha.1.
  return left.size() <=> right.size();
}

}  // namespace fw
