// The loopback HTTP server under the sign-in listener (over cpp-httplib): it
// binds one literal IPv4 address and port without address reuse, accepts and
// parses on threads of its own, and queues complete requests in arrival order
// for the listener to take and answer one at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "oauth_server/http_answer.h"

namespace talvexia {

namespace detail {
struct HttpExchange;
}

// A request taken from the server; its connection waits for the answer.
// Dropping it unanswered lets the server answer 503 so the connection is
// not held.
class IncomingRequest {
 public:
  IncomingRequest(IncomingRequest&&) noexcept = default;
  IncomingRequest& operator=(IncomingRequest&&) noexcept;
  IncomingRequest(const IncomingRequest&) = delete;
  IncomingRequest& operator=(const IncomingRequest&) = delete;
  ~IncomingRequest();

  // The second word of the request line, byte for byte up to a "#": the
  // library drops a fragment (which browsers never send) before we see it.
  const std::string& target() const;

 private:
  friend fw::Result<std::optional<IncomingRequest>> wait_request(class LoopbackHttpServer& server,
                                                                 std::chrono::nanoseconds timeout);
  friend fw::Result<void> send_response(IncomingRequest& request, const HttpAnswer& answer);
  explicit IncomingRequest(std::shared_ptr<detail::HttpExchange> exchange)
      : exchange_(std::move(exchange)) {}
  std::shared_ptr<detail::HttpExchange> exchange_;
};

// Destroying the server releases it: it stops accepting, closes its
// listening socket, answers the requests nobody took with 503 and waits for
// its threads, after which the port is free again.
class LoopbackHttpServer {
 public:
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const;

 private:
  struct Impl;
  explicit LoopbackHttpServer(std::unique_ptr<Impl> impl);
  friend fw::Result<std::unique_ptr<LoopbackHttpServer>> open_loopback_server(
      std::string_view address, std::uint16_t port);
  friend fw::Result<std::optional<IncomingRequest>> wait_request(LoopbackHttpServer& server,
                                                                 std::chrono::nanoseconds timeout);
  std::unique_ptr<Impl> impl_;
};

// Binds `address` (a literal IPv4 address; no name look-up) and `port` with a
// plain socket, listens with a backlog of 128 and starts serving.
fw::Result<std::unique_ptr<LoopbackHttpServer>> open_loopback_server(std::string_view address,
                                                                     std::uint16_t port);

// The parse step of a server's connection alone, without a socket, for
// checking it on its own: the same library parse, limits and routes.
class RequestParse {
 public:
  RequestParse();
  ~RequestParse();
  RequestParse(const RequestParse&) = delete;
  RequestParse& operator=(const RequestParse&) = delete;

  // The targets of the requests a connection carrying `bytes` delivers, in order.
  std::vector<std::string> targets(std::string_view bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The next queued request; nothing when none came within `timeout`; an error
// once accepting connections has failed (nothing is accepted after that).
fw::Result<std::optional<IncomingRequest>> wait_request(LoopbackHttpServer& server,
                                                        std::chrono::nanoseconds timeout);

// Writes the answer to the request's connection and returns once it is
// written or has failed. The server adds Date, Server and Content-Length; a
// HEAD request gets the headers alone.
fw::Result<void> send_response(IncomingRequest& request, const HttpAnswer& answer);

}  // namespace talvexia
