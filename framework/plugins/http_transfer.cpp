#include "framework/plugins/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>


namespace fw {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return same_name(h.first, name); });
}

void drop_headers(HttpHeaders& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return same_name(h.first, n); });
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct HttpTransfer::State {
  enum class Phase { Created, Sending, Streaming, Finished, Failed, Stopped };

  HttpRequest request;  // the current hop's
  std::shared_ptr<const UrlScope> scope;
  HttpLimits limits;

  std::weak_ptr<HttpEngine> engine;
  std::chrono::steady_clock::time_point sent_at;  // the total time-out counts from here

  // The curl handle and what it points at: touched on the engine's thread only.
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<curl_slist, ListDeleter> header_list;
  char error_buffer[CURL_ERROR_SIZE] = {};
  bool in_flight = false;  // inside the engine's multi handle

  // The current hop, touched on the engine's thread only.
  unsigned hops = 0;
  HttpResponseHead hop_head;
  std::size_t hop_header_bytes = 0;
  std::size_t hop_body_bytes = 0;
  bool hop_head_complete = false;
  bool hop_is_redirect = false;
  std::string limit_failure;

  std::mutex mutex;  // guards what follows
  Phase phase = Phase::Created;
  bool stopped_for_body = false;  // cancel_body rather than cancel
  bool paused = false;            // waiting for the page to read
  std::vector<std::uint8_t> buffer;
  std::size_t buffer_offset = 0;
  std::string failure;
  HeadCallback on_head;
  ChunkCallback on_chunk;

  std::size_t buffered() const { return buffer.size() - buffer_offset; }

  HttpBodyChunk take_chunk_locked() {
    const std::size_t n = std::min(buffered(), limits.chunk_bytes);
    HttpBodyChunk chunk;
    chunk.bytes.assign(buffer.begin() + static_cast<std::ptrdiff_t>(buffer_offset),
                       buffer.begin() + static_cast<std::ptrdiff_t>(buffer_offset + n));
    buffer_offset += n;
    // What has been read goes, so the buffer never grows beyond its bound.
    if (buffer_offset == buffer.size()) {
      buffer.clear();
      buffer_offset = 0;
    } else if (buffer_offset >= buffer.size() / 2) {
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(buffer_offset));
      buffer_offset = 0;
    }
    return chunk;
  }

  // Whoever ends the exchange takes the waiting callbacks and calls them unlocked.
  struct Waiters {
    HeadCallback on_head;
    ChunkCallback on_chunk;
  };
  Waiters take_waiters_locked() {
    return Waiters{std::exchange(on_head, nullptr), std::exchange(on_chunk, nullptr)};
  }
};

namespace {

using State = HttpTransfer::State;

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user);
std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* user);

std::string request_error(const State& state, std::string_view message) {
  return "error sending request for url (" + state.request.url.text() +
         "): " + std::string(message);
}

// All options again for every hop, so nothing of an earlier hop's method lingers.
Result<void> configure_hop(State& s) {
  CURL* easy = s.easy.get();
  curl_easy_reset(easy);
  s.error_buffer[0] = '\0';
  s.hop_head = HttpResponseHead{};
  s.hop_header_bytes = 0;
  s.hop_body_bytes = 0;
  s.hop_head_complete = false;
  s.hop_is_redirect = false;

  curl_slist* list = nullptr;
  auto append = [&list](const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown) list = grown;
    return grown != nullptr;
  };
  bool ok = true;
  for (const auto& [name, value] : s.request.headers) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    ok = ok && append(value.empty() ? name + ";" : name + ": " + value);
  }
  // No "Expect: 100-continue" round trip, and no form content type the page did not ask for.
  ok = ok && append("Expect:");
  if (!has_header(s.request.headers, "content-type")) ok = ok && append("Content-Type:");
  s.header_list.reset(list);
  if (!ok) return make_error("out of memory");

  curl_easy_setopt(easy, CURLOPT_URL, s.request.url.text().c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, each hop checked against the scope; the path
  // is already in normal form and goes as it is.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, s.error_buffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body_data);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, s.header_list.get());
  if (s.request.connect_timeout_ms)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, *s.request.connect_timeout_ms);
  if (s.limits.total_timeout_ms > 0) {
    // What is left of the whole exchange's time for this hop.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - s.sent_at)
                           .count();
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     std::max<long>(1, s.limits.total_timeout_ms - static_cast<long>(spent)));
  }
  if (s.limits.low_speed_bytes_per_second > 0 && s.limits.low_speed_seconds > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, s.limits.low_speed_bytes_per_second);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, s.limits.low_speed_seconds);
  }

  const std::string& method = s.request.method;
  if (s.request.body || method == "POST" || method == "PUT") {
    static const char kEmpty[] = "";
    const auto* bytes = s.request.body && !s.request.body->empty()
                            ? reinterpret_cast<const char*>(s.request.body->data())
                            : kEmpty;
    const auto length = static_cast<curl_off_t>(s.request.body ? s.request.body->size() : 0);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, length);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, bytes);
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  return {};
}

void deliver_head(State& s) {
  HttpTransfer::HeadCallback callback;
  {
    std::lock_guard lock(s.mutex);
    if (s.phase != State::Phase::Sending) return;
    s.phase = State::Phase::Streaming;
    callback = std::exchange(s.on_head, nullptr);
  }
  HttpResponseHead head = s.hop_head;
  head.url = s.request.url.text();
  if (callback) callback(std::move(head));
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& s = *static_cast<State*>(user);
  const std::size_t n = size * count;
  s.hop_header_bytes += n;
  if (s.hop_header_bytes > s.limits.max_header_bytes) {
    s.limit_failure =
        "the response head is larger than " + std::to_string(s.limits.max_header_bytes) + " bytes";
    return 0;
  }
  if (s.hop_head_complete) return n;  // trailers
  std::string_view line(data, n);
  if (line.substr(0, 5) == "HTTP/") {
    // A new head begins (after an informational answer, too).
    s.hop_head = HttpResponseHead{};
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      auto rest = line.substr(space + 1);
      long status = 0;
      std::size_t i = 0;
      for (; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i)
        status = status * 10 + (rest[i] - '0');
      s.hop_head.status = status;
      s.hop_head.status_text = std::string(trim(rest.substr(i)));
    }
    return n;
  }
  if (trim(line).empty()) {
    if (s.hop_head.status >= 100 && s.hop_head.status < 200) return n;  // an informational answer
    s.hop_head_complete = true;
    s.hop_is_redirect = s.request.max_redirections > 0 && is_redirect_status(s.hop_head.status) &&
                        has_header(s.hop_head.headers, "location");
    if (!s.hop_is_redirect) deliver_head(s);
    return n;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !s.hop_head.headers.empty()) {
    auto& value = s.hop_head.headers.back().second;
    value += ' ';
    value += trim(line);
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  s.hop_head.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                  std::string(trim(line.substr(colon + 1))));
  return n;
}

std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& s = *static_cast<State*>(user);
  const std::size_t n = size * count;
  if (s.hop_body_bytes + n > s.limits.max_body_bytes) {
    s.limit_failure =
        "the response body is larger than " + std::to_string(s.limits.max_body_bytes) + " bytes";
    return 0;
  }
  if (s.hop_is_redirect) {
    s.hop_body_bytes += n;  // a redirect's own body is not wanted
    return n;
  }
  HttpTransfer::ChunkCallback callback;
  HttpBodyChunk chunk;
  {
    std::lock_guard lock(s.mutex);
    if (s.phase == State::Phase::Stopped) return 0;
    if (s.buffered() >= s.limits.buffer_bytes) {
      s.paused = true;  // curl hands the same data again once unpaused
      return CURL_WRITEFUNC_PAUSE;
    }
    s.hop_body_bytes += n;
    s.buffer.insert(s.buffer.end(), data, data + n);
    if (s.on_chunk) {
      callback = std::exchange(s.on_chunk, nullptr);
      chunk = s.take_chunk_locked();
    }
  }
  if (callback) callback(std::move(chunk));
  return n;
}

void fail(State& s, const std::string& message) {
  State::Waiters waiters;
  {
    std::lock_guard lock(s.mutex);
    if (s.phase == State::Phase::Stopped || s.phase == State::Phase::Failed) return;
    s.phase = State::Phase::Failed;
    s.failure = message;
    // A read waits only while nothing is buffered; what is buffered still reaches the page first.
    waiters = s.take_waiters_locked();
  }
  if (waiters.on_head) waiters.on_head(make_error(message));
  if (waiters.on_chunk) waiters.on_chunk(make_error(message));
}

void finish(State& s) {
  HttpTransfer::ChunkCallback callback;
  {
    std::lock_guard lock(s.mutex);
    if (s.phase != State::Phase::Streaming) return;
    s.phase = State::Phase::Finished;
    if (s.on_chunk && s.buffered() == 0) callback = std::exchange(s.on_chunk, nullptr);
  }
  if (callback) callback(HttpBodyChunk{{}, true});
}

// The next hop of a redirect, when the scope allows it.
Result<void> follow_redirect(State& s) {
  if (s.hops >= s.request.max_redirections)
    return make_error(request_error(s, "too many redirects"));
  char* target = nullptr;
  curl_easy_getinfo(s.easy.get(), CURLINFO_REDIRECT_URL, &target);
  if (!target) return make_error(request_error(s, "the redirect's location is not a URL"));
  auto next = normalise_url(target);
  if (!next) return make_error(request_error(s, next.error()));
  if (!s.scope->allows(next.value())) return make_error(scope_refusal(next->text()));

  const long status = s.hop_head.status;
  auto& request = s.request;
  if (((status == 301 || status == 302) && request.method == "POST") ||
      (status == 303 && request.method != "HEAD")) {
    request.method = "GET";
    request.body.reset();
    drop_headers(request.headers,
                 {"content-type", "content-encoding", "content-language", "content-location"});
  }
  // Credentials meant for one origin do not travel to another.
  if (next->origin() != request.url.origin()) drop_headers(request.headers, {"authorization"});
  request.url = std::move(next.value());
  ++s.hops;
  return configure_hop(s);
}

// What a finished hop means: true when the exchange goes on with another hop.
bool handle_done(State& s, CURLcode code) {
  {
    std::lock_guard lock(s.mutex);
    if (s.phase == State::Phase::Stopped) return false;
  }
  if (code != CURLE_OK) {
    std::string reason = !s.limit_failure.empty() ? s.limit_failure
                         : s.error_buffer[0]      ? std::string(s.error_buffer)
                                                  : std::string(curl_easy_strerror(code));
    fail(s, request_error(s, reason));
    return false;
  }
  if (s.hop_is_redirect) {
    auto followed = follow_redirect(s);
    if (followed) return true;
    fail(s, followed.error());
    return false;
  }
  if (!s.hop_head_complete) {
    fail(s, request_error(s, "the server sent no response head"));
    return false;
  }
  finish(s);
  return false;
}

}  // namespace

std::string scope_refusal(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

HttpTransfer::HttpTransfer(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpTransfer::~HttpTransfer() = default;

std::shared_ptr<HttpTransfer> HttpTransfer::create(HttpRequest request,
                                                   std::shared_ptr<const UrlScope> scope,
                                                   HttpLimits limits,
                                                   std::weak_ptr<HttpEngine> engine) {
  auto state = std::make_unique<State>();
  state->request = std::move(request);
  state->scope = std::move(scope);
  state->limits = limits;
  state->engine = std::move(engine);
  return std::shared_ptr<HttpTransfer>(new HttpTransfer(std::move(state)));
}

// Never called with the state's mutex held: the engine's thread takes it in the callbacks.
bool HttpTransfer::post(void (HttpTransfer::*work)(HttpEngine::Loop&)) {
  auto engine = state_->engine.lock();
  if (!engine) return false;
  return engine->post([self = shared_from_this(), work](HttpEngine::Loop& loop) {
    ((*self).*work)(loop);
  });
}

void HttpTransfer::send(HeadCallback on_head) {
  State& s = *state_;
  {
    std::unique_lock lock(s.mutex);
    if (s.phase != State::Phase::Created) {
      const bool stopped = s.phase == State::Phase::Stopped;
      lock.unlock();
      on_head(make_error(stopped ? kRequestCancelled : "the request has already been sent"));
      return;
    }
    s.phase = State::Phase::Sending;
    s.on_head = std::move(on_head);
    s.sent_at = std::chrono::steady_clock::now();
  }
  // No engine any more: the plugin is going away.
  if (!post(&HttpTransfer::begin)) fail(s, kRequestCancelled);
}

void HttpTransfer::begin(HttpEngine::Loop& loop) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.phase != State::Phase::Sending) return;
  }
  s.easy.reset(curl_easy_init());
  if (!s.easy) {
    fail(s, request_error(s, "libcurl could not be initialised"));
    return;
  }
  auto configured = configure_hop(s);
  if (!configured) {
    fail(s, request_error(s, configured.error()));
    return release(loop);
  }
  start_hop(loop);
}

void HttpTransfer::start_hop(HttpEngine::Loop& loop) {
  State& s = *state_;
  auto added = loop.add(s.easy.get(), [self = shared_from_this(), &loop](CURLcode code) {
    self->on_hop_done(loop, code);
  });
  if (!added) {
    fail(s, request_error(s, added.error()));
    return release(loop);
  }
  s.in_flight = true;
}

void HttpTransfer::on_hop_done(HttpEngine::Loop& loop, CURLcode code) {
  state_->in_flight = false;
  if (!handle_done(*state_, code)) return release(loop);
  start_hop(loop);  // the next hop of a redirect, on the same handle
}

void HttpTransfer::resume(HttpEngine::Loop&) {
  State& s = *state_;
  // curl hands the held data to the body callback from inside this call.
  if (s.in_flight) curl_easy_pause(s.easy.get(), CURLPAUSE_CONT);
}

void HttpTransfer::release(HttpEngine::Loop& loop) {
  State& s = *state_;
  if (s.in_flight) loop.remove(s.easy.get());
  s.in_flight = false;
  s.easy.reset();
  s.header_list.reset();
}

void HttpTransfer::read(ChunkCallback on_chunk) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  auto answer = [&lock, &on_chunk](Result<HttpBodyChunk> result) {
    lock.unlock();
    on_chunk(std::move(result));
  };
  if (s.on_chunk) return answer(make_error("a read of this body is already waiting"));
  switch (s.phase) {
    case State::Phase::Created:
    case State::Phase::Sending:
      return answer(make_error("the response has not arrived yet"));
    case State::Phase::Stopped:
      if (s.stopped_for_body) return answer(HttpBodyChunk{{}, true});
      return answer(make_error(kRequestCancelled));
    default:
      break;
  }
  if (s.buffered() > 0) {
    auto chunk = s.take_chunk_locked();
    const bool resume = s.paused && s.buffered() < s.limits.buffer_bytes;
    if (resume) s.paused = false;
    lock.unlock();
    if (resume) post(&HttpTransfer::resume);
    on_chunk(std::move(chunk));
    return;
  }
  if (s.phase == State::Phase::Finished) return answer(HttpBodyChunk{{}, true});
  if (s.phase == State::Phase::Failed) return answer(make_error(s.failure));
  s.on_chunk = std::move(on_chunk);
}

void HttpTransfer::stop(bool body_only) {
  State& s = *state_;
  State::Waiters waiters;
  {
    std::lock_guard lock(s.mutex);
    if (s.phase == State::Phase::Stopped) return;
    s.phase = State::Phase::Stopped;
    s.stopped_for_body = body_only;
    waiters = s.take_waiters_locked();
    s.buffer.clear();
    s.buffer_offset = 0;
  }
  // The engine lets go of the handle; a body callback meanwhile sees the stop.
  post(&HttpTransfer::release);
  if (waiters.on_head) waiters.on_head(make_error(kRequestCancelled));
  if (waiters.on_chunk) {
    if (body_only) {
      waiters.on_chunk(HttpBodyChunk{{}, true});
    } else {
      waiters.on_chunk(make_error(kRequestCancelled));
    }
  }
}

void HttpTransfer::cancel() { stop(false); }
void HttpTransfer::cancel_body() { stop(true); }

}  // namespace fw
