/*
 * Turns the `clientConfig` argument of a command into a checked `HttpRequest`, or into an error at
 * the first field that fails. The URL is normalised and held against the scope before anything
 * else is read; method, headers and body follow, then the two numeric limits. A small reader does
 * the type checks for text and integer fields and words the errors, while the helpers for each
 * field add their own rules.
 */
#include "framework/plugins/http_request.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "framework/plugins/base64_bytes.h"

namespace fw {
namespace {

// The largest request body the page may hand over.
constexpr std::size_t kMaxRequestBodyBytes = 64u << 20;

// Changes ASCII letters only, whatever the locale; bytes outside a-z pass through untouched.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return text;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// Accepts the characters HTTP allows in a method or header name. Empty text fails, and so does
// anything with a space, colon or line break: `X-Id` passes, `X Id` does not.
bool is_token(std::string_view text) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSpecials.find(c) != std::string_view::npos;
  });
}

// Strips spaces and tabs at both ends and keeps those inside. The result is a view into the
// caller's text, so it must be copied before that text goes away.
std::string_view trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Errors name the argument as the page sent it.
struct ConfigReader {
  // Both members are references, so a reader must not outlive the call and the parsed config it
  // was built from.
  const CommandCall& call;
  const Json& config;

  Error error(std::string_view key, std::string_view reason) const {
    return make_error("invalid args `clientConfig` for command `" + call.name + "`: `" +
                      std::string(key) + "` " + std::string(reason));
  }
  // A key set to null counts as absent, so optional fields fall back to their defaults in either
  // case.
  const Json* find(std::string_view key) const {
    auto it = config.find(key);
    return it == config.end() || it->is_null() ? nullptr : &*it;
  }
  Result<std::optional<std::string>> text(std::string_view key) const {
    const Json* value = find(key);
    if (!value) return std::optional<std::string>();
    if (!value->is_string()) return error(key, "must be a string");
    return std::optional<std::string>(value->get<std::string>());
  }
  Result<std::optional<std::int64_t>> integer(std::string_view key) const {
    const Json* value = find(key);
    if (!value) return std::optional<std::int64_t>();
    if (!value->is_number_integer()) return error(key, "must be an integer");
    // JSON integers above INT64_MAX are held unsigned and would turn negative in the conversion
    // below: 9223372036854775808 would come out as INT64_MIN.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return error(key, "is out of range");
    }
    return std::optional<std::int64_t>(value->get<std::int64_t>());
  }
};

Result<std::string> read_method(const ConfigReader& reader) {
  auto method = reader.text("method");
  if (!method) return std::move(method).take_error();
  std::string text = method.value().value_or("GET");
  if (!is_token(text)) return reader.error("method", "is not a valid HTTP method");
  // The usual methods are case-insensitive; any other is sent as written.
  static constexpr std::array<std::string_view, 6> kNormalised = {"DELETE",  "GET",  "HEAD",
                                                                  "OPTIONS", "POST", "PUT"};
  // The refusal below compares the upper-case form, so `connect` is caught as well as `CONNECT`.
  // Of the rest, `post` becomes `POST`, while `patch` is not in the list and keeps its lower case.
  const std::string upper_text = upper(text);
  if (upper_text == "CONNECT" || upper_text == "TRACE" || upper_text == "TRACK") {
    return reader.error("method", upper_text + " is not allowed");
  }
  if (std::find(kNormalised.begin(), kNormalised.end(), upper_text) != kNormalised.end())
    return upper_text;
  return text;
}

// Headers that decide where and how the request travels belong to the client, not the page.
bool reserved_header(const std::string& lower_name) {
  static constexpr std::array<std::string_view, 10> kReserved = {
      "host",    "content-length", "transfer-encoding", "connection", "keep-alive", "upgrade", "te",
      "trailer", "expect",         "accept-encoding"};
  // Expects a name already in lower case. Searching backwards from position 0 can match only at
  // the start, so `proxy-authorization` is reserved and `x-proxy-id` is not.
  return std::find(kReserved.begin(), kReserved.end(), lower_name) != kReserved.end() ||
         lower_name.rfind("proxy-", 0) == 0;
}

Result<HttpHeaders> read_headers(const ConfigReader& reader) {
  HttpHeaders headers;
  const Json* list = reader.find("headers");
  if (!list) return headers;
  if (!list->is_array()) return reader.error("headers", "must be a list of [name, value] pairs");
  for (const auto& pair : *list) {
    // The size is tested before the elements are touched, because indexing a const JSON array past
    // its end is undefined.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return reader.error("headers", "must be a list of [name, value] pairs");
    }
    const auto name = pair[0].get<std::string>();
    const auto value = pair[1].get<std::string>();
    if (!is_token(name))
      return reader.error("headers", "hold `" + name + "`, which is not a header name");
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
    // would end before it. A line break let through could start a header of its own and get past
    // the name checks.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return reader.error("headers", "give `" + name + "` a value with a line break or NUL");
    }
    if (reserved_header(lower(name))) {
      return reader.error("headers", "hold `" + name + "`, which the page cannot set");
    }
    // Repeated names are kept as separate entries in the order given.
    headers.emplace_back(name, std::string(trim(value)));
  }
  return headers;
}

Result<std::optional<std::vector<std::uint8_t>>> read_body(const ConfigReader& reader) {
  auto text = reader.text("data");
  if (!text) return std::move(text).take_error();
  if (!text.value()) return std::optional<std::vector<std::uint8_t>>();
  auto bytes = decode_base64(*text.value());
  if (!bytes) return reader.error("data", "must be Base64 text");
  // The limit applies to the decoded bytes, not the longer Base64 text: exactly 67108864 bytes
  // still pass, one more is refused.
  if (bytes->size() > kMaxRequestBodyBytes) {
    return reader.error("data",
                        "is larger than " + std::to_string(kMaxRequestBodyBytes) + " bytes");
  }
  return std::optional<std::vector<std::uint8_t>>(std::move(bytes.value()));
}

}  // namespace

Result<HttpRequest> read_fetch_arguments(const CommandCall& call, const UrlScope& scope) {
  auto config = take_json_argument(call, "clientConfig");
  if (!config) return std::move(config).take_error();
  if (!config.value() || !config.value()->is_object()) {
    return make_error("invalid args `clientConfig` for command `" + call.name +
                      "`: expected an object");
  }
  const ConfigReader reader{call, *config.value()};

  HttpRequest request;
  auto url_text = reader.text("url");
  if (!url_text) return std::move(url_text).take_error();
  if (!url_text.value()) return reader.error("url", "is missing");
  auto url = normalise_url(*url_text.value());
  if (!url) return std::move(url).take_error();
  // The scope judges the normalised URL, the same value that is stored in the request, so what was
  // checked and what is kept cannot differ.
  if (!scope.allows(url.value())) return make_error(scope_refusal(url->text()));
  request.url = std::move(url.value());

  auto method = read_method(reader);
  if (!method) return std::move(method).take_error();
  request.method = std::move(method.value());
  auto headers = read_headers(reader);
  if (!headers) return std::move(headers).take_error();
  request.headers = std::move(headers.value());
  auto body = read_body(reader);
  if (!body) return std::move(body).take_error();
  request.body = std::move(body.value());
  // Compared after normalisation, so a method given as `get` is refused a body too.
  if (request.body && (request.method == "GET" || request.method == "HEAD")) {
    return reader.error("data", "cannot go with a " + request.method + " request");
  }

  auto timeout = reader.integer("connectTimeout");
  if (!timeout) return std::move(timeout).take_error();
  if (timeout.value()) {
    // Capped at 2147483647 because `long` has 32 bits on some platforms; within this range the
    // cast loses nothing.
    if (*timeout.value() <= 0 || *timeout.value() > INT32_MAX) {
      return reader.error("connectTimeout", "must be a positive number of milliseconds");
    }
    request.connect_timeout_ms = static_cast<long>(*timeout.value());
  }
  auto redirections = reader.integer("maxRedirections");
  if (!redirections) return std::move(redirections).take_error();
  if (redirections.value()) {
    // Checked before the cast to unsigned, which would turn -1 into a huge count. Both ends are
    // allowed: 0 and 100 pass, 101 does not.
    if (*redirections.value() < 0 || *redirections.value() > 100) {
      return reader.error("maxRedirections", "must be a number from 0 to 100");
    }
    request.max_redirections = static_cast<unsigned>(*redirections.value());
  }
  return request;
}

}  // namespace fw
