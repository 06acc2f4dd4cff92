// The http plugin's URL scope: the one normal form in which a request URL is
// both checked and sent, and the patterns ("https://host/**", host possibly
// "*.domain", an optional port) that the normal form is checked against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "platform/result.h"

namespace fw {

// An http or https URL in normal form: lower-case scheme and host, no
// user information, no fragment, an IPv4 address in dotted decimal, the
// host's trailing dot dropped, dot segments resolved.
struct NormalUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // an IPv6 address keeps its brackets
  std::uint16_t port = 0;
  std::string path;   // begins with "/"
  std::string query;  // empty, or "?" and the query

  bool default_port() const;
  std::string origin() const;  // scheme://host[:port]
  std::string text() const;    // the URL as it is sent
};

// Ambiguous spellings (user information, backslashes, percent-encoded or
// non-ASCII hosts, white space, control characters) are refused, not guessed at.
Result<NormalUrl> normalise_url(std::string_view url);

// "scheme://host[:port]/path": host is a name, an address, or "*." and a
// domain (any subdomain, not the domain itself); without a port only the
// scheme's default port matches; in the path "**" matches anything and "*"
// anything but "/". The query never takes part.
class UrlPattern {
 public:
  static Result<UrlPattern> parse(std::string_view pattern);
  bool matches(const NormalUrl& url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;  // without the "*." of a wildcard
  bool any_subdomain_ = false;
  std::uint16_t port_ = 0;
  std::string path_;
};

class UrlScope {
 public:
  UrlScope() = default;
  explicit UrlScope(std::vector<UrlPattern> allowed) : allowed_(std::move(allowed)) {}
  // From the capability set's list of pattern texts.
  static Result<UrlScope> from_json(const Json& patterns);
  bool allows(const NormalUrl& url) const;

 private:
  std::vector<UrlPattern> allowed_;
};

}  // namespace fw
