// The URL standard's basic parser (no base URL, no state override) and its
// serializer, for non-special URLs: opaque hosts, IPv6 hosts, ports, paths
// with dot segments, opaque paths, queries and fragments.
#include "framework/plugins/link_url.h"

#include <array>
#include <cstdint>
#include <vector>

#include "platform/utf16.h"

namespace fw {
namespace {

using platform::append_utf8;

constexpr char32_t kEof = 0xFFFFFFFF;

// ---- code points ---------------------------------------------------------

std::u32string code_points(std::string_view bytes) {
  // Through UTF-16 and back: every malformed sequence becomes U+FFFD, so what
  // is decoded below is valid UTF-8.
  const std::string text = platform::utf8_from_utf16(platform::utf16_from_utf8(bytes));
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1   ? lead
                    : length == 2 ? (lead & 0x1F)
                    : length == 3 ? (lead & 0x0F)
                                  : (lead & 0x07);
    for (int k = 1; k < length; ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(code);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
unsigned hex_value(char32_t c) { return is_ascii_digit(c) ? c - '0' : (ascii_lower(c) - 'a' + 10); }

// ---- percent-encode sets -------------------------------------------------

enum class EncodeSet { C0Control, Fragment, Query, Path, Userinfo };

bool in_set(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  auto one_of = [c](std::u32string_view chars) {
    return chars.find(c) != std::u32string_view::npos;
  };
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return one_of(U" \"<>`");
    case EncodeSet::Query:
      return one_of(U" \"#<>");
    case EncodeSet::Path:
      return one_of(U" \"#<>?^`{}");
    case EncodeSet::Userinfo:
      return one_of(U" \"#<>?^`{}/:;=@[\\]|");
  }
  return true;
}

void percent_encode(std::string& out, char32_t c, EncodeSet set) {
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
}

std::string percent_encode_all(std::u32string_view text, EncodeSet set) {
  std::string out;
  for (const char32_t c : text) percent_encode(out, c, set);
  return out;
}

// ---- hosts ---------------------------------------------------------------

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

bool is_forbidden_host_code_point(char32_t c) {
  return std::u32string_view(U"\t\n\r #/:<>?@[\\]^|").find(c) != std::u32string_view::npos ||
         c == 0;
}

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::u32string_view input) {
  Ipv6 address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  auto c = [&]() -> char32_t { return pointer < input.size() ? input[pointer] : kEof; };
  auto remaining_starts_with = [&](char32_t x) {
    return pointer + 1 < input.size() && input[pointer + 1] == x;
  };

  if (c() == ':') {
    if (!remaining_starts_with(':')) return std::nullopt;
    pointer += 2;
    compress = ++piece_index;
  }
  while (c() != kEof) {
    if (piece_index == 8) return std::nullopt;
    if (c() == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex_digit(c())) {
      value = value * 0x10 + hex_value(c());
      ++pointer;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(c())) return std::nullopt;
        while (is_ascii_digit(c())) {
          const unsigned number = c() - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (c() == ':') {
      ++pointer;
      if (c() == kEof) return std::nullopt;
    } else if (c() != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  std::string out;
  bool ignore_zero = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string digits;
    for (unsigned v = address[i];; v >>= 4) {
      digits.insert(digits.begin(), kHex[v & 0xF]);
      if (v < 0x10) break;
    }
    out += digits;
    if (i != 7) out.push_back(':');
  }
  return out;
}

// The host parser for a URL that is not special: an IPv6 address in
// brackets, else an opaque host (possibly empty).
std::optional<std::string> parse_host(std::u32string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialize_ipv6(*address) + "]";
  }
  for (const char32_t c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  }
  return percent_encode_all(input, EncodeSet::C0Control);
}

// ---- the URL record and its serializer --------------------------------------

struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::optional<std::string> opaque_path;  // set: the path is opaque
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

std::string serialize(const UrlRecord& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  }
  if (url.opaque_path) {
    out += *url.opaque_path;
  } else {
    // Keeps "/.//x" from turning into a host when read again.
    if (!url.host && url.path.size() > 1 && url.path.front().empty()) out += "/.";
    for (const auto& segment : url.path) out += "/" + segment;
  }
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

bool ascii_case_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) !=
        ascii_lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || ascii_case_equal(segment, "%2e");
}
bool is_double_dot(std::string_view segment) {
  return segment == ".." || ascii_case_equal(segment, ".%2e") ||
         ascii_case_equal(segment, "%2e.") || ascii_case_equal(segment, "%2e%2e");
}

std::u32string trimmed_input(std::string_view bytes) {
  std::u32string input = code_points(bytes);
  std::size_t first = 0;
  std::size_t last = input.size();
  while (first < last && input[first] <= 0x20) ++first;
  while (last > first && input[last - 1] <= 0x20) --last;
  std::u32string out;
  for (std::size_t i = first; i < last; ++i) {
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out.push_back(input[i]);
  }
  return out;
}

enum class State {
  SchemeStart,
  Scheme,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

std::optional<UrlRecord> basic_parse(std::u32string_view input) {
  UrlRecord url;
  State state = State::SchemeStart;
  std::u32string buffer;
  std::string segment;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  const auto n = static_cast<std::ptrdiff_t>(input.size());

  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const char32_t c = pointer < n ? input[static_cast<std::size_t>(pointer)] : kEof;
    auto remaining_starts_with = [&](char32_t x) {
      return pointer + 1 < n && input[static_cast<std::size_t>(pointer + 1)] == x;
    };
    switch (state) {
      case State::SchemeStart:
        if (!is_ascii_alpha(c)) return std::nullopt;  // no base URL to be relative to
        buffer.push_back(ascii_lower(c));
        state = State::Scheme;
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(c));
        } else if (c == ':') {
          for (const char32_t s : buffer) url.scheme.push_back(static_cast<char>(s));
          buffer.clear();
          if (is_special_scheme(url.scheme)) return std::nullopt;
          if (remaining_starts_with('/')) {
            state = State::PathOrAuthority;
            ++pointer;
          } else {
            url.opaque_path = "";
            state = State::OpaquePath;
          }
        } else {
          return std::nullopt;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (const char32_t code_point : buffer) {
            if (code_point == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username, code_point,
                           EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#') {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          url.host = parse_host(buffer);
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#') {
          --pointer;
          url.host = parse_host(buffer);
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#') {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char32_t digit : buffer) {
              port = port * 10 + (digit - '0');
              if (port > 0xFFFF) return std::nullopt;
            }
            url.port = static_cast<std::uint16_t>(port);  // no default port for these schemes
            buffer.clear();
          }
          state = State::PathStart;
          --pointer;
        } else {
          return std::nullopt;
        }
        break;

      case State::PathStart:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --pointer;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || c == '?' || c == '#') {
          if (is_double_dot(segment)) {
            if (!url.path.empty()) url.path.pop_back();
            if (c != '/') url.path.emplace_back();
          } else if (is_single_dot(segment)) {
            if (c != '/') url.path.emplace_back();
          } else {
            url.path.push_back(segment);
          }
          segment.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          }
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          percent_encode(segment, c, EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment would be lost on the way back.
          *url.opaque_path +=
              remaining_starts_with('?') || remaining_starts_with('#') ? "%20" : " ";
        } else if (c != kEof) {
          percent_encode(*url.opaque_path, c, EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          *url.query += percent_encode_all(buffer, EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Fragment:
        if (c != kEof) percent_encode(*url.fragment, c, EncodeSet::Fragment);
        break;
    }
    if (pointer >= n) break;
  }
  return url;
}

}  // namespace

std::optional<LinkUrl> parse_link_url(std::string_view input) {
  const auto url = basic_parse(trimmed_input(input));
  if (!url) return std::nullopt;
  return LinkUrl{url->scheme, serialize(*url)};
}

}  // namespace fw
