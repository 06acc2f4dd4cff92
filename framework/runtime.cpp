/*
 * Runs closures off the calling thread in two ways: queued on a fixed set of detached workers, or
 * on a joinable thread of their own with a chosen stack size. Queued tasks leave one mutex-guarded
 * deque in the order they were pushed but may finish in another. A dedicated thread shares a
 * heap-allocated State with its handle, and the handle joins before it lets that State go. Both
 * kinds of thread catch exceptions at their base, because one that escaped would end the process.
 */
#include "framework/runtime.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace fw {
namespace {

// Workers live for the process's life; the pool is made on first use.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      std::thread([this] { work(); }).detach();
    }
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    pthread_setname_np(pthread_self(), "runtime-worker");
    for (;;) {
      std::function<void()> task;
      {
        // The lock ends with this block, before the task runs, so a long task keeps nobody from
        // pushing or taking work.
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        task();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "task panicked: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "task panicked\n");
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

WorkerPool& shared_pool() {
  // Leaked on purpose: detached workers may still be inside it at exit.
  static WorkerPool* pool = new WorkerPool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace

void spawn_task(std::function<void()> task) { shared_pool().push(std::move(task)); }

namespace detail {

struct ThreadHandle::State {
  pthread_t thread{};
  bool joined = false;
  std::function<void()> body;
  bool finished_normally = false;
};

ThreadHandle::ThreadHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
ThreadHandle::ThreadHandle(ThreadHandle&&) noexcept = default;
ThreadHandle& ThreadHandle::operator=(ThreadHandle&& other) noexcept {
  if (this != &other) {
    // The old thread still writes to the State that the next line frees, so it must have ended
    // first.
    join();
    state_ = std::move(other.state_);
  }
  return *this;
}
ThreadHandle::~ThreadHandle() { join(); }

bool ThreadHandle::join() {
  // A moved-from handle has no State and reports false.
  if (!state_) return false;
  if (!state_->joined) {
    // A pthread may be joined only once, hence the flag. After the join, finished_normally can be
    // read without a lock.
    pthread_join(state_->thread, nullptr);
    state_->joined = true;
  }
  return state_->finished_normally;
}

Result<ThreadHandle> start_thread(std::size_t stack_size, const std::string& name,
                                  std::function<void()> body) {
  auto state = std::make_unique<ThreadHandle::State>();
  state->body = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  if (rc == 0) {
    // The thread gets the address of the heap State, which stays the same when the handle is
    // moved.
    rc = pthread_create(
        &state->thread, &attr,
        [](void* arg) -> void* {
          auto* s = static_cast<ThreadHandle::State*>(arg);
          try {
            s->body();
            s->finished_normally = true;
          } catch (...) {
            s->finished_normally = false;
          }
          return nullptr;
        },
        state.get());
  }
  pthread_attr_destroy(&attr);
  // pthread functions return their error code and do not set errno.
  if (rc != 0) return make_error(std::strerror(rc));
  // Thread names are limited to 15 bytes on Linux.
  pthread_setname_np(state->thread, name.substr(0, 15).c_str());
  return ThreadHandle(std::move(state));
}

}  // namespace detail
}  // namespace fw
