/*
 * Callers on other threads queue closures under a mutex, and one loop thread drains the queue,
 * drives libcurl and reports finished transfers through a callback kept per handle. That map is
 * touched by the loop thread alone. The engine and its thread share the core, so the multi handle
 * is cleaned up when the later of them lets go.
 */
#include "framework/plugins/http_engine.h"

#include <pthread.h>

#include <deque>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace fw {

Result<void> HttpEngine::Loop::add(CURL* easy, std::function<void(CURLcode)> on_done) {
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK)
    return make_error("libcurl could not start the transfer");
  // Registered only once libcurl has accepted the handle: on failure the returned error is the
  // sole notice and `on_done` is dropped uncalled.
  active_[easy] = std::move(on_done);
  return {};
}

void HttpEngine::Loop::remove(CURL* easy) {
  auto it = active_.find(easy);
  if (it == active_.end()) return;
  curl_multi_remove_handle(multi_, easy);
  auto on_done = std::move(it->second);  // released after the map no longer names it
  active_.erase(it);
}

struct HttpEngine::Core {
  explicit Core(CURLM* m) : multi(m), loop(m) {}
  ~Core() { curl_multi_cleanup(multi); }
  void run();

  CURLM* multi;
  Loop loop;          // the engine's thread only
  std::mutex mutex;   // guards queue and stopping
  std::deque<Work> queue;
  bool stopping = false;
};

Result<std::shared_ptr<HttpEngine>> HttpEngine::start() {
  CURLM* multi = curl_multi_init();
  if (!multi) return make_error("libcurl could not be initialised");
  auto core = std::make_shared<Core>(multi);
  std::shared_ptr<HttpEngine> engine(new HttpEngine(core));
  try {
    engine->thread_ = std::thread([core] { core->run(); });
  } catch (const std::system_error& failure) {
    return make_error(std::string("the HTTP thread could not be started: ") + failure.what());
  }
  return engine;
}

HttpEngine::~HttpEngine() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
  }
  if (!thread_.joinable()) return;
  curl_multi_wakeup(core_->multi);
  // Let go of by work on its own thread: the thread ends by itself and keeps the core till then.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

bool HttpEngine::post(Work work) {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->stopping) return false;
    core_->queue.push_back(std::move(work));
  }
  // A wake-up sent while the thread is not polling makes its next poll return at once, so work
  // queued just after the swap is not left waiting.
  curl_multi_wakeup(core_->multi);
  return true;
}

void HttpEngine::Core::run() {
  pthread_setname_np(pthread_self(), "http-engine");
  for (;;) {
    std::deque<Work> work;
    {
      std::lock_guard lock(mutex);
      if (stopping) break;
      work.swap(queue);
    }
    // Run without the lock, so an item may itself call `post`; what it adds waits for the next
    // round.
    for (auto& item : work) item(loop);
    work.clear();

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      // The message does not survive the handle's removal.
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      auto it = loop.active_.find(easy);
      if (it == loop.active_.end()) continue;
      auto on_done = std::move(it->second);
      // Erased before the call, since `on_done` may add the same handle again and a later erase
      // would drop that new entry.
      loop.active_.erase(it);
      curl_multi_remove_handle(multi, easy);
      on_done(code);
    }
    // Wakes at once for posted work; the time-out lets libcurl run its timers.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  std::deque<Work> unrun;
  {
    std::lock_guard lock(mutex);
    unrun.swap(queue);
  }
  unrun.clear();
  std::vector<CURL*> left_over;
  // Copied out first because `remove` erases from the map being walked.
  for (const auto& entry : loop.active_) left_over.push_back(entry.first);
  for (CURL* easy : left_over) loop.remove(easy);
}

}  // namespace fw
