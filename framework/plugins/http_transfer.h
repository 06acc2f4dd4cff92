// One HTTP exchange over libcurl, driven by the shared HTTP engine: sends the
// request, follows redirects that stay inside the URL scope, hands over the
// response head and then the body chunk by chunk, and can be cancelled at any
// point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/plugins/http_engine.h"
#include "platform/result.h"
#include "framework/url_scope.h"

namespace fw {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpLimits {
  std::size_t max_body_bytes = 64u << 20;     // a larger response fails
  std::size_t max_header_bytes = 256u << 10;  // of one response's head
  std::size_t buffer_bytes = 1u << 20;        // read ahead of the page, then the transfer pauses
  std::size_t chunk_bytes = 256u << 10;       // at most this much per read
  // A whole exchange, redirects included, ends after this long; time the page
  // takes to read the body counts too.
  long total_timeout_ms = 5L * 60 * 1000;
  // A transfer slower than this for `low_speed_seconds` is given up (also a
  // server that accepts and never answers). Not counted while paused for the page.
  long low_speed_bytes_per_second = 16;
  long low_speed_seconds = 30;
};

struct HttpRequest {
  std::string method;  // already validated
  NormalUrl url;       // already inside the scope
  HttpHeaders headers;
  std::optional<std::vector<std::uint8_t>> body;
  std::optional<long> connect_timeout_ms;
  unsigned max_redirections = 20;  // 0: a redirect is answered as it is
};

struct HttpResponseHead {
  long status = 0;
  std::string status_text;
  std::string url;  // where the answer came from, after redirects
  HttpHeaders headers;
};

struct HttpBodyChunk {
  std::vector<std::uint8_t> bytes;
  bool done = false;  // the body has ended; `bytes` is then empty
};

inline constexpr const char* kRequestCancelled = "Request cancelled";

// The error of a request whose URL (or a redirect's) lies outside the scope.
std::string scope_refusal(std::string_view url);

class HttpTransfer : public std::enable_shared_from_this<HttpTransfer> {
 public:
  using HeadCallback = std::function<void(Result<HttpResponseHead>)>;
  using ChunkCallback = std::function<void(Result<HttpBodyChunk>)>;

  static std::shared_ptr<HttpTransfer> create(HttpRequest request,
                                              std::shared_ptr<const UrlScope> scope,
                                              HttpLimits limits,
                                              std::weak_ptr<HttpEngine> engine);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Starts the exchange; `on_head` runs once, on the engine's thread (or at once
  // on the caller's), with the head or the failure. Chunks arrive there too.
  void send(HeadCallback on_head);
  // The next piece of the body; one read at a time.
  void read(ChunkCallback on_chunk);
  // Stops everything; whoever waits for the head or a chunk gets "Request cancelled".
  void cancel();
  // The page no longer wants the body: the transfer stops, a waiting read ends the body.
  void cancel_body();

  struct State;

 private:
  explicit HttpTransfer(std::unique_ptr<State> state);
  void begin(HttpEngine::Loop& loop);
  void start_hop(HttpEngine::Loop& loop);
  void on_hop_done(HttpEngine::Loop& loop, CURLcode code);
  void resume(HttpEngine::Loop& loop);
  void release(HttpEngine::Loop& loop);
  bool post(void (HttpTransfer::*work)(HttpEngine::Loop&));
  void stop(bool body_only);
  std::unique_ptr<State> state_;
};

}  // namespace fw
