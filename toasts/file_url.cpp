/*
 * Turns an absolute Windows or POSIX path into a file URL, or returns the kPathNotAbsolute error.
 * The work is on text alone, without touching the file system. Invalid UTF-8 is refused before a
 * URL is built, so the helpers can encode byte by byte. Windows paths are sorted into verbatim,
 * UNC and drive forms, and the verbatim flag then decides which separators count and whether "."
 * components are dropped. ".." components are kept as they are.
 */
#include "toasts/file_url.h"

#include <optional>
#include <vector>

namespace talvexia {
namespace {

fw::Error not_absolute() { return fw::make_error(std::string(kPathNotAbsolute)); }

// Decodes each sequence to its code point, because checking bit patterns alone would let through
// overlong forms, surrogates and values above 0x10FFFF. Empty text is valid.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2;
      code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      code = byte & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by sequence length, so the first two entries are never used. The bytes C0 AF decode
    // to 0x2F, below the 0x80 a two-byte form needs, and are refused as overlong.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

bool needs_percent_encoding(unsigned char byte) {
  // Covers every byte of a multi-byte character too, so "é" becomes %C3%A9.
  if (byte < 0x20 || byte >= 0x7F) return true;
  switch (byte) {
    case ' ':
    case '"':
    case '#':
    case '%':
    // Callers pass one component at a time, so a slash here is part of a name, as a verbatim path
    // allows; left bare, it would split the component in two.
    case '/':
    case '<':
    case '>':
    case '?':
    case '^':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

void append_percent_encoded(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    // char may be signed, and a negative value would give a wrong index into kHex.
    auto byte = static_cast<unsigned char>(c);
    if (needs_percent_encoding(byte)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

bool is_windows_separator(char c) { return c == '\\' || c == '/'; }

// Splits at any of `separators`, dropping empty components and, unless the
// path is verbatim, "." components.
std::vector<std::string_view> components(std::string_view rest, bool verbatim) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last component is added as well. For "\a\.\b" the
  // result is "a" and "b", or "a", "." and "b" when verbatim.
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    bool at_separator =
        i == rest.size() || (verbatim ? rest[i] == '\\' : is_windows_separator(rest[i]));
    if (!at_separator) continue;
    std::string_view part = rest.substr(start, i - start);
    if (!part.empty() && (verbatim || part != ".")) parts.push_back(part);
    start = i + 1;
  }
  return parts;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A dotted-quad IPv4 address in its canonical form.
bool is_canonical_ipv4(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i < host.size() && host[i] != '.') continue;
    std::string_view part = host.substr(start, i - start);
    // Refuses leading zeros such as "01", and the three-character cap keeps value at 999 or less.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (char c : part) {
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    start = i + 1;
  }
  return parts == 4;
}

// The UNC server as a URL host (ASCII letters lower-cased), or nothing when it
// is not one. Kept to plain ASCII names and dotted-quad addresses: a name
// whose last label is a number must be a canonical IPv4 address.
std::optional<std::string> url_host(std::string_view server) {
  if (server.empty()) return std::nullopt;
  std::string host;
  for (char c : server) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return std::nullopt;
    switch (c) {
      case '#':
      case '%':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '@':
      case '[':
      case '\\':
      case ']':
      case '^':
      case '|':
        return std::nullopt;
      default:
        host += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  std::string_view trimmed = host;
  // Lets "1.2.3.4." count as ending in a number; back() is valid because an empty server was
  // refused above.
  if (trimmed.back() == '.') trimmed.remove_suffix(1);
  std::size_t last_dot = trimmed.rfind('.');
  std::string_view last =
      last_dot == std::string_view::npos ? trimmed : trimmed.substr(last_dot + 1);
  bool numeric_last = !last.empty() && (is_digit(last[0]) || last.starts_with("0x"));
  // Tests host with its trailing dot, so "1.2.3.4." is refused, as are "server.1" and "0X10",
  // which is lower-case by now.
  if (numeric_last && !is_canonical_ipv4(host)) return std::nullopt;
  return host;
}

// Removes the component and one separator from rest: "srv\share\a" returns "srv" and leaves
// "share\a". Unlike components, it returns empty parts, which lets unc_url notice a missing server
// or share.
std::string_view take_component(std::string_view& rest, bool verbatim) {
  std::size_t end = 0;
  while (end < rest.size() && !(verbatim ? rest[end] == '\\' : is_windows_separator(rest[end])))
    ++end;
  std::string_view part = rest.substr(0, end);
  rest.remove_prefix(end < rest.size() ? end + 1 : end);
  return part;
}

fw::Result<std::string> unc_url(std::string_view rest, bool verbatim) {
  std::string_view server = take_component(rest, verbatim);
  std::string_view share = take_component(rest, verbatim);
  auto host = url_host(server);
  if (!host || share.empty()) return not_absolute();
  std::string url = "file://" + *host + "/";
  append_percent_encoded(url, share);
  for (std::string_view part : components(rest, verbatim)) {
    url += '/';
    append_percent_encoded(url, part);
  }
  return url;
}

// `rest` starts at the root that follows "X:".
std::string drive_url(char letter, std::string_view rest, bool verbatim) {
  std::string url = "file:///";
  // The drive letter is upper-cased, so "c:\a" and "C:\a" give the same URL.
  url += (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  url += ':';
  auto parts = components(rest, verbatim);
  if (parts.empty()) return url + "/";
  for (std::string_view part : parts) {
    url += '/';
    append_percent_encoded(url, part);
  }
  return url;
}

bool is_drive_with_root(std::string_view text, bool verbatim) {
  return text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' &&
         (verbatim ? text[2] == '\\' : is_windows_separator(text[2]));
}

}  // namespace

fw::Result<std::string> file_url_from_windows_path(std::string_view path) {
  if (!is_valid_utf8(path)) return not_absolute();
  // Must come before the UNC test, which would also match these two leading backslashes.
  if (path.starts_with("\\\\?\\")) {
    std::string_view rest = path.substr(4);
    if (rest.starts_with("UNC\\")) return unc_url(rest.substr(4), /*verbatim=*/true);
    if (is_drive_with_root(rest, /*verbatim=*/true))
      return drive_url(rest[0], rest.substr(2), /*verbatim=*/true);
    return not_absolute();  // \\?\C: without a root, volume GUIDs and other verbatim forms
  }
  if (path.size() >= 2 && is_windows_separator(path[0]) && is_windows_separator(path[1])) {
    // \\.\ is the device namespace; \\?\ with forward slashes is no verbatim path
    // but a server named "?", which url_host refuses.
    if (path.size() >= 4 && path[2] == '.' && is_windows_separator(path[3])) return not_absolute();
    return unc_url(path.substr(2), /*verbatim=*/false);
  }
  if (is_drive_with_root(path, /*verbatim=*/false))
    return drive_url(path[0], path.substr(2), /*verbatim=*/false);
  return not_absolute();  // relative, drive-relative (C:x) or rooted without a drive (\x)
}

fw::Result<std::string> file_url_from_posix_path(std::string_view path) {
  if (!path.starts_with('/') || !is_valid_utf8(path)) return not_absolute();
  std::string url = "file://";
  // Stays false for paths such as "/" and "/./", which have no component to add and need the root
  // slash added at the end.
  bool any = false;
  std::size_t start = 1;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string_view part = path.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    url += '/';
    append_percent_encoded(url, part);
    any = true;
  }
  if (!any) url += '/';
  return url;
}

fw::Result<std::string> file_url_from_native_path(std::string_view path) {
#ifdef _WIN32
  return file_url_from_windows_path(path);
#else
  return file_url_from_posix_path(path);
#endif
}

}  // namespace talvexia
