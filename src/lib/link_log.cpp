#include "lib/link_log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "framework/json.h"

namespace talvexia {
namespace {

constexpr std::string_view kRedacted = "<redacted>";

bool starts_with_scheme(std::string_view text) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.empty() || !alpha(text.front())) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::string unicode_escape(unsigned code) {
  char escaped[16];
  std::snprintf(escaped, sizeof escaped, "\\u{%x}", code);
  return escaped;
}

// Backslashes and control characters (C0, DEL, C1) escaped, and double
// quotes too when asked: the text can then neither end its line nor steer a
// terminal.
std::string escaped(std::string_view text, bool quotes) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"':
        out += quotes ? "\\\"" : "\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      out += unicode_escape(byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out +=
          unicode_escape(static_cast<unsigned char>(text[++i]));  // a C1 control, U+0080 to U+009F
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void redact_strings(fw::Json& value, bool& changed) {
  if (value.is_string()) {
    std::string redacted = without_link_secrets(value.get_ref<const std::string&>());
    if (redacted != value.get_ref<const std::string&>()) {
      value = std::move(redacted);
      changed = true;
    }
    return;
  }
  if (value.is_array() || value.is_object()) {
    for (auto& element : value) redact_strings(element, changed);
  }
}

}  // namespace

std::string debug_text(std::string_view text) {
  return "\"" + escaped(text, /*quotes=*/true) + "\"";
}

std::string escape_control_characters(std::string_view text) {
  return escaped(text, /*quotes=*/false);
}

std::string debug_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_text(texts[i]);
  }
  out += "]";
  return out;
}

std::string without_link_secrets(std::string_view text) {
  if (!starts_with_scheme(text)) return std::string(text);
  const std::size_t after_scheme = text.find(':') + 1;
  std::string out(text.substr(0, after_scheme));
  std::string_view rest = text.substr(after_scheme);

  // User information (name, password) before the host.
  if (rest.substr(0, 2) == "//") {
    const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      out += "//";
      out += kRedacted;
      rest.remove_prefix(2 + at);  // from the "@" on
    }
  }

  // Path parameters, query and fragment: each mark stays, its content goes.
  const std::size_t fragment = rest.find('#');
  std::size_t query = rest.find('?');
  if (query > fragment) query = std::string_view::npos;
  std::size_t parameters = rest.find(';');
  if (parameters > std::min(query, fragment)) parameters = std::string_view::npos;
  out += rest.substr(0, std::min({parameters, query, fragment}));
  for (const auto& [mark, at] : {std::pair{';', parameters}, {'?', query}, {'#', fragment}}) {
    if (at == std::string_view::npos) continue;
    out += mark;
    out += kRedacted;
  }
  return out;
}

std::string payload_without_link_secrets(std::string_view payload) {
  fw::Json parsed = fw::Json::parse(payload, nullptr, false);
  if (parsed.is_discarded()) {
    // Not JSON: a link as such, anything else held back from its first query
    // or fragment mark.
    if (starts_with_scheme(payload)) return without_link_secrets(payload);
    const std::size_t cut = payload.find_first_of("?#");
    return cut == std::string_view::npos
               ? std::string(payload)
               : std::string(payload.substr(0, cut + 1)) + std::string(kRedacted);
  }
  bool changed = false;
  redact_strings(parsed, changed);
  // Unchanged payloads keep their exact text.
  return changed ? parsed.dump() : std::string(payload);
}

}  // namespace talvexia
