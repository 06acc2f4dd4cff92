/*
 * Decides which commands a window may call, and parses version text into its parts. A command
 * passes only when the window's label fits one of the set's patterns and the command is granted by
 * its exact text. The version parser cuts the optional tags off the right end first, so that only
 * the dotted numbers remain.
 */
#include "framework/context.h"

#include <algorithm>
#include <charconv>

#include "framework/wildcard.h"

namespace fw {
namespace {

bool parse_number(std::string_view text, std::uint64_t& out) {
  // A lone "0" passes but "01" does not. from_chars reports overflow through ec, and the end check
  // refuses trailing text such as "1x".
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool valid_identifiers(std::string_view text, bool numeric_no_leading_zero) {
  if (text.empty()) return false;
  std::size_t start = 0;
  // The bound includes the size so that a trailing dot, as in "a.", gets one more round and is
  // refused for its empty last part.
  while (start <= text.size()) {
    auto dot = text.find('.', start);
    auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    bool numeric = std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!std::all_of(part.begin(), part.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        }))
      return false;
    if (numeric_no_leading_zero && numeric && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

bool LabelPattern::matches(std::string_view label) const { return wildcard_match(pattern, label); }

bool CapabilitySet::allows(std::string_view window_label, std::string_view command) const {
  // An empty window list fits no label, so the set then allows nothing.
  bool window_ok = std::any_of(windows.begin(), windows.end(),
                               [&](const LabelPattern& p) { return p.matches(window_label); });
  if (!window_ok) return false;
  return std::find(granted_commands.begin(), granted_commands.end(), command) != granted_commands.end();
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  // The build tag goes first because it may hold a dash: in "1.2.3+a-b", looking for the dash
  // first would cut inside the tag.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (!valid_identifiers(v.pre_release, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  auto d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, d1), v.major) || !parse_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(text.substr(d2 + 1), v.patch))
    return std::nullopt;
  return v;
}

}  // namespace fw
