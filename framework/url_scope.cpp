/*
 * Brings http and https URLs into one canonical form and tests them against a list of allowed
 * patterns. normalise_url() cuts the text with split_url() and then settles host, port, path and
 * query in turn. UrlPattern::parse() takes the same route for scheme, host and port, but keeps its
 * path as a glob. Matching is then plain comparison of strings and numbers, which works only
 * because both sides went through the same host and port functions. Parsing stops at the first
 * error and returns it with the input quoted.
 */
#include "framework/url_scope.h"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>

namespace fw {
namespace {

constexpr std::uint16_t kHttpPort = 80;
constexpr std::uint16_t kHttpsPort = 443;

Error url_error(std::string_view url, std::string_view reason) {
  return make_error("invalid URL `" + std::string(url) + "`: " + std::string(reason));
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::uint16_t default_port_of(std::string_view scheme) {
  // scheme_of() lets only two schemes through, so whatever is not https is http here.
  return scheme == "https" ? kHttpsPort : kHttpPort;
}

std::optional<std::string> scheme_of(std::string_view text) {
  auto scheme = lowered(text);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return scheme;
}

// Digits only; an empty port means the scheme's default.
std::optional<std::uint16_t> parse_port(std::string_view text, std::uint16_t fallback) {
  if (text.empty()) return fallback;
  std::uint32_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps value below 655360, so a long text cannot overflow it.
    // Leading zeros are accepted: 0080 gives 80.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// One part of an IPv4 host as the URL standard reads it: decimal, "0x" hex,
// or octal with a leading zero.
std::optional<std::uint64_t> ipv4_part(std::string_view part) {
  int base = 10;
  // The host is already in lower case when it gets here, so a capital X need not be tested.
  if (part.size() >= 2 && part[0] == '0' && part[1] == 'x') {
    base = 16;
    part.remove_prefix(2);
    // A bare 0x counts as zero.
    if (part.empty()) return 0;
  } else if (part.size() >= 2 && part[0] == '0') {
    // 010 is read as 8, and 08 fails because 8 is no octal digit. A lone 0 is too short for this
    // branch and stays decimal.
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    // 99 is above every base used here, so the next test refuses the character.
    int digit = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
    if (digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Keeping value within 32 bits after each digit means the next multiplication by at most 16
    // cannot overflow 64 bits.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return value;
}

// Decides by the last label alone whether a host has to be an IPv4 address. 1.2.example stays a
// name, while example.1 is taken for an address and is then refused by ipv4_host().
bool ends_in_a_number(std::string_view host) {
  auto dot = host.rfind('.');
  auto last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && last[1] == 'x' &&
         std::all_of(last.begin() + 2, last.end(), is_hex);
}

// The dotted-decimal form of a host that the URL standard reads as IPv4
// ("127.1", "0x7f.0.0.1", "2130706433" all name 127.0.0.1).
std::optional<std::string> ipv4_host(std::string_view host) {
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = host.find('.', start);
    auto part =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    auto value = ipv4_part(part);
    if (!value) return std::nullopt;
    parts.push_back(*value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() > 4) return std::nullopt;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 255) return std::nullopt;
  }
  // The last part fills all the bytes that the parts before it leave over. 127.1 has two parts, so
  // its last may go up to 2^24 - 1; with four parts the limit is 255.
  const std::uint64_t last_limit = 1ull << (8 * (5 - parts.size()));
  if (parts.back() >= last_limit) return std::nullopt;
  std::uint64_t address = parts.back();
  // Each earlier part takes one byte from the top: for 127.1 this is 1 + (127 << 24) = 2130706433,
  // printed as 127.0.0.1.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) address += parts[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

Result<std::string> normal_host(std::string_view url, std::string_view host) {
  if (host.empty()) return url_error(url, "the host is empty");
  if (host.front() == '[') {
    // Fewer than three characters means that nothing stands between the brackets.
    if (host.size() < 3 || host.back() != ']')
      return url_error(url, "the IPv6 address is not closed");
    std::string inside(host.substr(1, host.size() - 2));
    // Parsing the address and printing it again gives it a single spelling, so [0:0:0:0:0:0:0:1]
    // becomes [::1].
    in6_addr address{};
    if (inet_pton(AF_INET6, inside.c_str(), &address) != 1)
      return url_error(url, "the IPv6 address is invalid");
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &address, text, sizeof text);
    return "[" + std::string(text) + "]";
  }
  // The character check below would refuse the percent sign too; this test gives the more exact
  // message.
  if (host.find('%') != std::string_view::npos)
    return url_error(url, "the host is percent-encoded");
  std::string name = lowered(host);
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.' || c == '_';
    if (!ok) return url_error(url, "the host contains a character that is not allowed");
  }
  // "host." is the same host in its fully qualified spelling.
  if (name.back() == '.') name.pop_back();
  // A host that was only a dot has become empty by now.
  if (name.empty() || name.front() == '.' || name.find("..") != std::string::npos) {
    return url_error(url, "the host has an empty label");
  }
  if (name.size() > 253) return url_error(url, "the host is too long");
  // This has to follow the lower-casing and the removal of the final dot, so that 0X7F.1. is also
  // recognised and becomes 127.0.0.1.
  if (ends_in_a_number(name)) {
    auto address = ipv4_host(name);
    if (!address) return url_error(url, "the IPv4 address is invalid");
    return *address;
  }
  return name;
}

// Percent-encoded dots count as dots, in either case of the hex letter, so /a/%2E%2e/b resolves to
// /b.
bool single_dot(std::string_view segment) { return segment == "." || lowered(segment) == "%2e"; }
bool double_dot(std::string_view segment) {
  auto s = lowered(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// Dot segments resolved as the URL standard resolves them.
std::string resolve_dot_segments(std::string_view path) {
  // The path must begin with a slash. /a/./b/../c becomes /a/c, and a double dot at the root has
  // nothing to remove.
  std::vector<std::string_view> segments;
  std::size_t start = 1;  // after the leading "/"
  for (;;) {
    auto slash = path.find('/', start);
    auto segment = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    const bool last = slash == std::string_view::npos;
    if (double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves a closing slash: /a/b/.. becomes /a/ and not /a.
      if (last) segments.push_back("");
    } else if (single_dot(segment)) {
      if (last) segments.push_back("");
    } else {
      // Empty segments are kept, so /a//b retains both slashes.
      segments.push_back(segment);
    }
    if (last) break;
    start = slash + 1;
  }
  std::string out;
  for (auto segment : segments) {
    out += '/';
    out += segment;
  }
  return out.empty() ? "/" : out;
}

// Characters that the URL standard percent-encodes in a path or a query.
std::string percent_encode(std::string_view text, std::string_view set) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // Neither set passed in holds the percent sign, so escapes already present are not encoded a
    // second time.
    if (set.find(c) != std::string_view::npos) {
      out += '%';
      out += kHexDigits[(static_cast<unsigned char>(c) >> 4) & 15];
      out += kHexDigits[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Splits "scheme://authority/rest"; the fragment is dropped (it is never sent).
struct UrlPieces {
  // The scheme is a lower-cased copy, but the other members are views into the text given to
  // split_url(), which must outlive them.
  std::string scheme;
  std::string_view host;
  std::string_view port;
  std::string_view path;
  std::string_view query;
};

Result<UrlPieces> split_url(std::string_view url) {
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) {
      return url_error(
          url, "it contains white space, a control character or a character that is not ASCII");
    }
    // Parsers that follow the URL standard read a backslash as a slash in http URLs and could see
    // another host here, so such text is refused.
    if (c == '\\') return url_error(url, "it contains a backslash");
  }
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return url_error(url, "it has no scheme");
  auto scheme = scheme_of(url.substr(0, colon));
  if (!scheme) return url_error(url, "only http and https URLs are supported");
  auto rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return url_error(url, "it has no host");
  rest.remove_prefix(2);
  // The fragment goes before the authority is measured, so a # right after the host ends the host
  // as well. Without a # find() gives npos and substr() keeps everything.
  rest = rest.substr(0, rest.find('#'));
  // A query may follow the host directly; the path is then empty and the callers replace it with a
  // slash.
  auto authority_end = rest.find_first_of("/?");
  auto authority = rest.substr(0, authority_end);
  auto tail =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos)
    return url_error(url, "it carries user information");

  UrlPieces pieces;
  pieces.scheme = *scheme;
  std::size_t host_end = authority.size();
  // An IPv6 address has colons of its own, so the port is looked for only behind the closing
  // bracket.
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return url_error(url, "the IPv6 address is not closed");
    host_end = close + 1;
    if (host_end < authority.size() && authority[host_end] != ':')
      return url_error(url, "the port is invalid");
  } else {
    // npos is the largest size, so without a colon the minimum is the whole authority.
    host_end = std::min(authority.find(':'), authority.size());
  }
  pieces.host = authority.substr(0, host_end);
  // A colon with nothing behind it leaves the port empty, which parse_port() reads as the default.
  if (host_end < authority.size()) pieces.port = authority.substr(host_end + 1);
  auto question = tail.find('?');
  pieces.path = tail.substr(0, question);
  // The query keeps its question mark, so text() can simply append it, and an empty query means
  // that there was no question mark.
  if (question != std::string_view::npos) pieces.query = tail.substr(question);
  return pieces;
}

// Glob over a path: "**" matches anything, "*" anything but "/".
bool path_matches(std::string_view pattern, std::string_view path) {
  if (pattern.empty()) return path.empty();
  // This must be tested before the single star, or ** would be read as two stars that both stop at
  // a slash.
  if (pattern.substr(0, 2) == "**") {
    auto rest = pattern.substr(2);
    for (std::size_t i = 0; i <= path.size(); ++i) {
      if (path_matches(rest, path.substr(i))) return true;
    }
    return false;
  }
  if (pattern.front() == '*') {
    auto rest = pattern.substr(1);
    for (std::size_t i = 0; i <= path.size(); ++i) {
      if (path_matches(rest, path.substr(i))) return true;
      if (i < path.size() && path[i] == '/') break;
    }
    return false;
  }
  return !path.empty() && path.front() == pattern.front() &&
         path_matches(pattern.substr(1), path.substr(1));
}

}  // namespace

bool NormalUrl::default_port() const { return port == default_port_of(scheme); }

std::string NormalUrl::origin() const {
  // A default port is left out, so an https URL gives the same text with :443 as without it.
  return scheme + "://" + host + (default_port() ? "" : ":" + std::to_string(port));
}

std::string NormalUrl::text() const { return origin() + path + query; }

Result<NormalUrl> normalise_url(std::string_view url) {
  auto pieces = split_url(url);
  if (!pieces) return std::move(pieces).take_error();
  NormalUrl normal;
  normal.scheme = pieces->scheme;
  auto host = normal_host(url, pieces->host);
  if (!host) return std::move(host).take_error();
  normal.host = std::move(host.value());
  auto port = parse_port(pieces->port, default_port_of(normal.scheme));
  if (!port) return url_error(url, "the port is invalid");
  normal.port = *port;
  // resolve_dot_segments() starts behind the first slash, so an empty path needs one.
  std::string path = pieces->path.empty() ? "/" : std::string(pieces->path);
  normal.path = percent_encode(resolve_dot_segments(path), "\"<>`{}");
  normal.query = percent_encode(pieces->query, "\"<>'");
  return normal;
}

Result<UrlPattern> UrlPattern::parse(std::string_view text) {
  auto bad = [&](std::string_view reason) {
    return make_error("invalid URL pattern `" + std::string(text) + "`: " + std::string(reason));
  };
  auto pieces = split_url(text);
  if (!pieces) return bad(pieces.error());
  UrlPattern pattern;
  pattern.text_ = std::string(text);
  pattern.scheme_ = pieces->scheme;
  std::string_view host = pieces->host;
  // The prefix is cut off before normal_host() runs, because that function refuses a star.
  if (host.substr(0, 2) == "*.") {
    pattern.any_subdomain_ = true;
    host.remove_prefix(2);
  }
  if (host.find('*') != std::string_view::npos) return bad("\"*.\" may only open the host");
  auto normal = normal_host(text, host);
  if (!normal) return bad(normal.error());
  pattern.host_ = std::move(normal.value());
  // A pattern without a port covers only the default of its scheme: an https pattern then does not
  // match port 8443.
  auto port = parse_port(pieces->port, default_port_of(pattern.scheme_));
  if (!port) return bad("the port is invalid");
  pattern.port_ = *port;
  if (!pieces->query.empty()) return bad("a pattern has no query");
  pattern.path_ = pieces->path.empty() ? "/" : std::string(pieces->path);
  return pattern;
}

bool UrlPattern::matches(const NormalUrl& url) const {
  if (url.scheme != scheme_ || url.port != port_) return false;
  if (any_subdomain_) {
    // The leading dot keeps out hosts that merely end in the same letters. *.example.com matches
    // a.example.com, but neither badexample.com nor example.com itself.
    const std::string suffix = "." + host_;
    if (url.host.size() <= suffix.size() ||
        url.host.compare(url.host.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return false;
    }
  } else if (url.host != host_) {
    return false;
  }
  // The query of the URL is not looked at, which is why parse() refuses a pattern that has one.
  return path_matches(path_, url.path);
}

Result<UrlScope> UrlScope::from_json(const Json& patterns) {
  if (patterns.is_null()) return UrlScope();
  if (!patterns.is_array()) return make_error("the http scope must be a list of URL patterns");
  std::vector<UrlPattern> allowed;
  for (const auto& entry : patterns) {
    if (!entry.is_string()) return make_error("the http scope must be a list of URL patterns");
    auto pattern = UrlPattern::parse(entry.get<std::string>());
    // One bad pattern fails the whole list, so a mistyped entry is reported and not silently
    // skipped.
    if (!pattern) return std::move(pattern).take_error();
    allowed.push_back(std::move(pattern.value()));
  }
  return UrlScope(std::move(allowed));
}

bool UrlScope::allows(const NormalUrl& url) const {
  // One matching pattern is enough, their order does not matter, and an empty list allows nothing.
  return std::any_of(allowed_.begin(), allowed_.end(),
                     [&](const UrlPattern& p) { return p.matches(url); });
}

}  // namespace fw
