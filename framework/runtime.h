// The asynchronous run time: a shared pool of worker threads for command tasks
// (created on first use, never waited for), and named threads with a chosen
// stack size for work that must not run on the pool.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"

namespace fw {

// Runs `task` on a worker of the shared run time. Nobody waits for it; an
// exception escaping the task is reported on standard error and dropped.
void spawn_task(std::function<void()> task);

namespace detail {
// A started thread; join() reports whether the body returned normally.
class ThreadHandle {
 public:
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;
  ThreadHandle(ThreadHandle&&) noexcept;
  ThreadHandle& operator=(ThreadHandle&&) noexcept;
  ~ThreadHandle();  // joins if not yet joined

  // True when the body ran to its end, false when it panicked (threw).
  bool join();

 private:
  friend Result<ThreadHandle> start_thread(std::size_t, const std::string&, std::function<void()>);
  struct State;
  explicit ThreadHandle(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

Result<ThreadHandle> start_thread(std::size_t stack_size, const std::string& name,
                                  std::function<void()> body);
}  // namespace detail

// A thread whose body yields a T.
template <class T>
class JoinHandle {
 public:
  // The body's result, or nothing when the body panicked.
  std::optional<T> join() {
    if (!thread_.join()) return std::nullopt;
    return std::move(*result_);
  }

 private:
  template <class U, class F>
  friend Result<JoinHandle<U>> spawn_thread(std::size_t, const std::string&, F);
  JoinHandle(detail::ThreadHandle thread, std::shared_ptr<std::optional<T>> result)
      : thread_(std::move(thread)), result_(std::move(result)) {}
  detail::ThreadHandle thread_;
  std::shared_ptr<std::optional<T>> result_;
};

// Starts `body` on a new thread with the given stack size and name. Fails with
// the operating system's error text when the thread cannot be created.
template <class T, class F>
Result<JoinHandle<T>> spawn_thread(std::size_t stack_size, const std::string& name, F body) {
  auto result = std::make_shared<std::optional<T>>();
  auto thread = detail::start_thread(stack_size, name,
                                     [result, body = std::move(body)]() mutable { result->emplace(body()); });
  if (!thread) return std::move(thread).take_error();
  return JoinHandle<T>(std::move(thread).value(), std::move(result));
}

}  // namespace fw
