// A local HTTP server for the http plugin's tests: cpp-httplib on 127.0.0.1
// at a free port, on a thread of its own, writing down every request it gets.
#pragma once

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace http_testing {

struct SeenRequest {
  std::string method;
  std::string path;
};

class TestServer {
 public:
  // `routes` adds the handlers before the server starts.
  explicit TestServer(const std::function<void(httplib::Server&)>& routes);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<SeenRequest> requests() const;

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
};

// A server on 127.0.0.1 that accepts every connection and never answers:
// the connections stay open, unread, until it goes away.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::size_t accepted() const;

 private:
  int listener_ = -1;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<int> connections_;
};

}  // namespace http_testing
