// One libcurl multi handle driven on a thread of its own. Every HTTP transfer
// of the http plugin runs here, so a slow or silent server holds no worker of
// the run time; new transfers, resumes and cancels reach the thread as posted
// work that wakes its poll.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>

#include "platform/result.h"

namespace fw {

class HttpEngine {
 public:
  struct Core;

  // What posted work may do with the multi handle; only on the engine's thread.
  class Loop {
   public:
    // Starts `easy`; `on_done` runs once when it ends, after it has been taken
    // out of the multi handle (so it may be set up and added again).
    Result<void> add(CURL* easy, std::function<void(CURLcode)> on_done);
    // Takes `easy` out without calling its `on_done`.
    void remove(CURL* easy);

   private:
    friend struct HttpEngine::Core;
    explicit Loop(CURLM* multi) : multi_(multi) {}
    CURLM* multi_;
    std::unordered_map<CURL*, std::function<void(CURLcode)>> active_;
  };
  using Work = std::function<void(Loop&)>;

  static Result<std::shared_ptr<HttpEngine>> start();
  // Stops the thread; transfers still running are taken out and their
  // callbacks dropped, on that thread.
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  // Runs `work` on the engine's thread soon; false once the engine is stopping.
  bool post(Work work);

 private:
  explicit HttpEngine(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::shared_ptr<Core> core_;  // shared with the thread, which may outlive this
  std::thread thread_;
};

}  // namespace fw
