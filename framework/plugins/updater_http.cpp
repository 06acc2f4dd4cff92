#include "framework/plugins/updater_http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace fw {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

constexpr long kConnectTimeoutSeconds = 30;

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  CurlText owned(text);
  return std::string(owned.get());
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

bool is_loopback_host(const std::string& host) {
  if (lower(host) == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    std::string inner = host.substr(1, host.size() - 2);
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

struct Transfer {
  const DownloadSink* sink = nullptr;
  CURL* handle = nullptr;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool started = false;
  std::optional<std::string> failure;  // ours, reported instead of curl's write error
  long refused_status = 0;
};

bool status_is_ok(CURL* handle, long& status) {
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status == 200;
}

std::string too_large(std::uint64_t max_bytes) {
  return "the answer is larger than " + std::to_string(max_bytes) + " bytes";
}

// False when the announced size is over the limit: then nothing has started.
bool announce_start(Transfer& transfer) {
  if (transfer.started) return true;
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0 && static_cast<std::uint64_t>(length) > transfer.max_bytes) {
    transfer.failure = too_large(transfer.max_bytes);
    return false;
  }
  transfer.started = true;
  transfer.sink->started(length >= 0
                             ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                             : std::nullopt);
  return true;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (!transfer.started) {
    long status = 0;
    if (!status_is_ok(transfer.handle, status)) {
      transfer.refused_status = status;
      return CURL_WRITEFUNC_ERROR;
    }
    if (!announce_start(transfer)) return CURL_WRITEFUNC_ERROR;
  }
  // A body without an announced size is counted as it comes.
  if (bytes > transfer.max_bytes - transfer.received) {
    transfer.failure = too_large(transfer.max_bytes);
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.received += bytes;
  auto written = transfer.sink->piece({reinterpret_cast<const std::uint8_t*>(data), bytes});
  if (!written) {
    transfer.failure = written.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

Result<void> perform(const UpdateRequest& request, const DownloadSink& sink) {
  std::unique_ptr<CURL, CurlEasyDeleter> handle(curl_easy_init());
  if (!handle) return make_error("libcurl could not start a transfer");
  char error_text[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.sink = &sink;
  transfer.handle = handle.get();
  transfer.max_bytes = request.limits.max_bytes;
  const bool https = request.url.starts_with("https:");
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Only the address we checked: no other scheme, no redirect elsewhere.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // A loopback address is reached directly, never through a configured proxy.
  if (!https) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, request.limits.low_speed_bytes_per_second);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, request.limits.low_speed_seconds);
  curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  CURLcode code = curl_easy_perform(h);
  if (transfer.failure) return make_error(*transfer.failure);
  if (transfer.refused_status != 0) {
    return make_error("the server answered with status " + std::to_string(transfer.refused_status));
  }
  if (code != CURLE_OK)
    return make_error(error_text[0] != '\0' ? error_text : curl_easy_strerror(code));
  long status = 0;
  if (!status_is_ok(h, status))
    return make_error("the server answered with status " + std::to_string(status));
  if (!announce_start(transfer)) return make_error(*transfer.failure);  // an empty body still starts
  return {};
}

}  // namespace

Result<std::string> check_update_url(std::string_view url, LoopbackHttp loopback_http) {
  std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  if (!parsed) return make_error("libcurl could not read addresses");
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return make_error("\"" + text + "\" is not a valid address");
  }
  auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  auto host = url_part(parsed.get(), CURLUPART_HOST);
  auto normalised = url_part(parsed.get(), CURLUPART_URL);
  if (!scheme || !host || !normalised) return make_error("\"" + text + "\" is not a valid address");
  const std::string kind = lower(*scheme);
  if (kind == "https") return *normalised;
  if (kind == "http" && loopback_http == LoopbackHttp::Allowed && is_loopback_host(*host)) {
    return *normalised;
  }
  return make_error("\"" + text + "\" is " +
                    (loopback_http == LoopbackHttp::Allowed
                         ? "neither an https address nor an http address on this machine"
                         : "not an https address"));
}

Result<std::string> fetch_text(const UpdateRequest& request) {
  std::string body;
  DownloadSink sink;
  sink.started = [](std::optional<std::uint64_t>) {};
  sink.piece = [&](std::span<const std::uint8_t> piece) -> Result<void> {
    body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return {};
  };
  auto done = perform(request, sink);
  if (!done) return std::move(done).take_error();
  return body;
}

Result<void> download(const UpdateRequest& request, const DownloadSink& sink) {
  return perform(request, sink);
}

}  // namespace fw
