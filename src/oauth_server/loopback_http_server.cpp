#include "oauth_server/loopback_http_server.h"

// Debian's libcpp-httplib is built with these options; the header's types
// must be seen the way the library was compiled.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os_error.h"

namespace talvexia {
namespace detail {

// One request between the server thread that read it and the listener: the
// server thread waits for the answer, the listener for its delivery.
struct HttpExchange {
  enum class Delivery { pending, written, failed };

  HttpExchange(std::string request_target, bool head)
      : target(std::move(request_target)), head_request(head) {}

  // False when the request already has an answer.
  bool answer_with(HttpAnswer given) {
    {
      std::lock_guard lock(mutex);
      if (answer) return false;
      answer = std::move(given);
    }
    changed.notify_all();
    return true;
  }

  HttpAnswer wait_for_answer() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return answer.has_value(); });
    return *answer;
  }

  void finish(bool written) {
    {
      std::lock_guard lock(mutex);
      delivery = written ? Delivery::written : Delivery::failed;
    }
    changed.notify_all();
  }

  bool wait_for_delivery() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return delivery != Delivery::pending; });
    return delivery == Delivery::written;
  }

  const std::string target;
  const bool head_request;
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<HttpAnswer> answer;
  Delivery delivery = Delivery::pending;
};

}  // namespace detail

namespace {

using detail::HttpExchange;

constexpr int kListenBacklog = 128;
// Nothing the listener needs is in a body; this only bounds what a local
// client can make us hold in memory.
constexpr std::size_t kMaxRequestBody = 1024 * 1024;
constexpr const char* kServerName = "Talvexia";
// Connections served at once: as many as the backlog holds.
constexpr std::size_t kMaxConnections = kListenBacklog;
// Any path: routing happens in the listener.
constexpr const char* kEveryPath = R"([\s\S]*)";

HttpAnswer unavailable_answer() {
  HttpAnswer answer;
  answer.status = 503;
  return answer;
}

// IMF-fixdate, spelled out by hand so that no locale changes the names.
std::string http_date(std::time_t when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday],
                parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
  return text;
}

bool is_content_type(std::string_view name) {
  constexpr std::string_view kName = "content-type";
  return name.size() == kName.size() &&
         std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// Puts the answer into the library's response. The body goes through a
// content provider because its releaser runs once the library has written
// the answer (or failed to): that is the delivery the listener waits for.
void fill_response(httplib::Response& response, const HttpAnswer& answer,
                   const std::shared_ptr<HttpExchange>& exchange) {
  response.status = answer.status;
  std::string content_type;
  for (const auto& [name, value] : answer.headers) {
    if (is_content_type(name)) {
      content_type = value;
    } else {
      response.set_header(name, value);
    }
  }
  response.set_header("Date", http_date(std::time(nullptr)));
  response.set_header("Server", kServerName);
  if (answer.body.empty()) {
    // The library treats a zero-length provider as a stream; an empty body
    // has nothing left to write once the headers are handed over.
    if (!content_type.empty()) response.set_header("Content-Type", content_type);
    exchange->finish(true);
    return;
  }
  auto body = std::make_shared<const std::string>(answer.body);
  const bool head = exchange->head_request;
  response.set_content_provider(
      body->size(), content_type,
      [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, length);
      },
      [exchange, head](bool written) { exchange->finish(written || head); });
}

// Complete requests in arrival order, between the server's threads and the
// listener; closed when the server is released.
class RequestQueue {
 public:
  // False once the server is being released: the request is not queued.
  bool push(std::shared_ptr<HttpExchange> exchange) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queued_.push_back(std::move(exchange));
    }
    changed_.notify_all();
    return true;
  }

  // Queued requests first; then the accepting failure, if any.
  fw::Result<std::shared_ptr<HttpExchange>> pop(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return !queued_.empty() || failure_.has_value(); });
    if (!queued_.empty()) {
      auto exchange = std::move(queued_.front());
      queued_.pop_front();
      return exchange;
    }
    if (failure_) return fw::make_error(*failure_);
    return std::shared_ptr<HttpExchange>();
  }

  void fail(std::string error) {
    {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::move(error);
    }
    changed_.notify_all();
  }

  // Stops queueing and hands back what nobody took.
  std::deque<std::shared_ptr<HttpExchange>> close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    return std::exchange(queued_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<HttpExchange>> queued_;
  std::optional<std::string> failure_;
  bool closed_ = false;
};

// Connections served side by side, each on a thread of its own up to a
// limit, so that idle connections (a browser's spare ones, or anyone's)
// cannot hold up the one that carries the callback. Past the limit,
// connections wait for the next thread that frees up.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t limit) : limit_(limit) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> connection) override {
    std::unique_lock lock(mutex_);
    join_finished();
    waiting_.push_back(std::move(connection));
    if (running_ >= limit_) return;
    try {
      Worker& worker = workers_.emplace_back();
      worker.thread = std::thread([this, &worker] { serve(worker); });
      ++running_;
    } catch (const std::system_error&) {
      workers_.pop_back();
      // No thread to be had: the connection waits for a running one, or, with
      // none running, is served here so that its socket does not stay open.
      if (running_ == 0) {
        auto alone = std::move(waiting_.back());
        waiting_.pop_back();
        lock.unlock();
        alone();
      }
    }
  }

  // Once accepting has ended: the threads serve what is waiting and end;
  // this joins them.
  void shutdown() override {
    for (auto& worker : workers_) {
      if (worker.thread.joinable()) worker.thread.join();
    }
    workers_.clear();
  }

 private:
  struct Worker {
    std::thread thread;
    bool finished = false;
  };

  // Each thread serves connections until none is waiting, then ends.
  void serve(Worker& worker) {
    std::unique_lock lock(mutex_);
    while (!waiting_.empty()) {
      auto connection = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      connection();
      lock.lock();
    }
    --running_;
    worker.finished = true;
  }

  void join_finished() {
    for (auto worker = workers_.begin(); worker != workers_.end();) {
      if (!worker->finished) {
        ++worker;
        continue;
      }
      worker->thread.join();  // it has nothing left to do but return
      worker = workers_.erase(worker);
    }
  }

  const std::size_t limit_;
  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;
  std::list<Worker> workers_;  // a list: each thread keeps a reference to its own entry
  std::size_t running_ = 0;
};

// The library's server with its listening socket in reach, so that the
// backlog can be raised and the socket kept by us; and its request parse in
// reach, so that the parse can be fed bytes without a socket.
class ListeningServer final : public httplib::Server {
 public:
  int listening_socket() const { return svr_sock_; }
  using httplib::Server::process_request;
};

// The limits and routes every server of ours has; `take` sees each request.
void configure(ListeningServer& http, const httplib::Server::Handler& take) {
  http.set_payload_max_length(kMaxRequestBody);
  // GET also serves HEAD.
  http.Get(kEveryPath, take);
  http.Post(kEveryPath, take);
  http.Put(kEveryPath, take);
  http.Patch(kEveryPath, take);
  http.Delete(kEveryPath, take);
  http.Options(kEveryPath, take);
}

// A connection's bytes from memory; what the server writes back is dropped.
class BytesStream final : public httplib::Stream {
 public:
  explicit BytesStream(std::string_view bytes) : rest_(bytes) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, rest_.size());
    std::copy_n(rest_.data(), n, ptr);
    rest_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  bool drained() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace

struct LoopbackHttpServer::Impl {
  std::shared_ptr<RequestQueue> queue = std::make_shared<RequestQueue>();
  ListeningServer http;
  // Our own descriptor of the listening socket: whatever the library does
  // with its own, this one stays valid until release, so shutting it down to
  // wake the accepting thread can never hit a reused descriptor.
  int listening_copy = -1;
  std::uint16_t port = 0;
  std::thread accepting;
  std::atomic<bool> releasing = false;

  ~Impl() {
    for (auto& untaken : queue->close()) untaken->answer_with(unavailable_answer());
    releasing = true;
    if (accepting.joinable()) {
      ::shutdown(listening_copy, SHUT_RDWR);
      accepting.join();
    }
    if (listening_copy >= 0) ::close(listening_copy);
  }
};

LoopbackHttpServer::LoopbackHttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LoopbackHttpServer::~LoopbackHttpServer() = default;
std::uint16_t LoopbackHttpServer::port() const { return impl_->port; }

fw::Result<std::unique_ptr<LoopbackHttpServer>> open_loopback_server(std::string_view address,
                                                                     std::uint16_t port) {
  const std::string host(address);
  in_addr parsed{};
  if (inet_pton(AF_INET, host.c_str(), &parsed) != 1) {
    return fw::make_error("not an IPv4 address: " + host);
  }

  auto impl = std::make_unique<LoopbackHttpServer::Impl>();
  impl->port = port;
  auto& http = impl->http;
  http.set_address_family(AF_INET);
  // The library's default sets SO_REUSEPORT, which would let another socket
  // share the port: never. SO_REUSEADDR on Linux only lets the port be bound
  // again over connections in TIME_WAIT (a second listener is still refused);
  // without it the port stays blocked for a minute after each sign-in.
  http.set_socket_options([](int fd) {
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  http.new_task_queue = [] { return new ConnectionThreads(kMaxConnections); };

  std::weak_ptr<RequestQueue> weak_queue = impl->queue;
  auto take = [weak_queue](const httplib::Request& request, httplib::Response& response) {
    auto exchange = std::make_shared<HttpExchange>(request.target, request.method == "HEAD");
    auto queue = weak_queue.lock();
    if (!queue || !queue->push(exchange)) {
      fill_response(response, unavailable_answer(), exchange);
      return;
    }
    queue.reset();
    fill_response(response, exchange->wait_for_answer(), exchange);
  };
  configure(http, take);

  errno = 0;
  if (!http.bind_to_port(host, port)) {
    const int err = errno;
    return fw::make_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                          platform::os_error_text_from_errno(err));
  }
  impl->listening_copy = ::fcntl(http.listening_socket(), F_DUPFD_CLOEXEC, 0);
  if (impl->listening_copy < 0 || ::listen(impl->listening_copy, kListenBacklog) != 0) {
    const int err = errno;
    // Nothing accepts yet: the library's descriptor is closed with its server.
    ::close(http.listening_socket());
    return fw::make_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                          platform::os_error_text_from_errno(err));
  }

  LoopbackHttpServer::Impl* raw = impl.get();
  impl->accepting = std::thread([raw] {
    const bool stopped = raw->http.listen_after_bind();
    const int err = errno;
    if (!stopped && !raw->releasing) {
      raw->queue->fail(err != 0 ? platform::os_error_text_from_errno(err)
                                : "accepting connections failed");
    }
  });
  return std::unique_ptr<LoopbackHttpServer>(new LoopbackHttpServer(std::move(impl)));
}

struct RequestParse::Impl {
  ListeningServer http;
  std::vector<std::string>* targets = nullptr;
};

RequestParse::RequestParse() : impl_(std::make_unique<Impl>()) {
  configure(impl_->http, [impl = impl_.get()](const httplib::Request& request, httplib::Response&) {
    impl->targets->push_back(request.target);
  });
}
RequestParse::~RequestParse() = default;

std::vector<std::string> RequestParse::targets(std::string_view bytes) {
  std::vector<std::string> targets;
  impl_->targets = &targets;
  BytesStream stream(bytes);
  // As a kept-alive connection: request after request until one fails or closes.
  bool closed = false;
  while (!closed && !stream.drained()) {
    if (!impl_->http.process_request(stream, false, closed, nullptr)) break;
  }
  impl_->targets = nullptr;
  return targets;
}

fw::Result<std::optional<IncomingRequest>> wait_request(LoopbackHttpServer& server,
                                                        std::chrono::nanoseconds timeout) {
  auto popped = server.impl_->queue->pop(timeout);
  if (!popped) return std::move(popped).take_error();
  if (!popped.value()) return std::optional<IncomingRequest>();
  return std::optional<IncomingRequest>(IncomingRequest(std::move(popped).value()));
}

fw::Result<void> send_response(IncomingRequest& request, const HttpAnswer& answer) {
  if (!request.exchange_ || !request.exchange_->answer_with(answer)) {
    return fw::make_error("the request has already been answered");
  }
  if (!request.exchange_->wait_for_delivery())
    return fw::make_error("the answer could not be written");
  return {};
}

IncomingRequest& IncomingRequest::operator=(IncomingRequest&& other) noexcept {
  if (this != &other) {
    if (exchange_) exchange_->answer_with(unavailable_answer());
    exchange_ = std::move(other.exchange_);
  }
  return *this;
}

IncomingRequest::~IncomingRequest() {
  // An unanswered request must not keep its connection waiting.
  if (exchange_) exchange_->answer_with(unavailable_answer());
}

const std::string& IncomingRequest::target() const { return exchange_->target; }

}  // namespace talvexia
