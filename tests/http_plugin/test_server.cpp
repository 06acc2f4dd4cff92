#include "http_plugin/test_server.h"

#include <stdexcept>

namespace http_testing {

TestServer::TestServer(const std::function<void(httplib::Server&)>& routes) {
  // Written down before any handler runs, so a test that got an answer sees its request.
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    std::lock_guard lock(mutex_);
    requests_.push_back({request.method, request.path});
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Only a client that goes away ends a long answer, never a slow reader.
  server_.set_write_timeout(3600, 0);
  routes(server_);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

TestServer::~TestServer() {
  server_.stop();
  thread_.join();
}

std::vector<SeenRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace http_testing
