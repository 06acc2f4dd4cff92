// AppRef: the cheap, clonable, thread-safe handle of the running application.
// Through it any thread reaches windows by label, events, the state store, the
// event loop and the application's folders.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <typeindex>

#include "framework/json.h"
#include "platform/result.h"

namespace fw {

struct AppInner;

class AppRef {
 public:
  AppRef() = default;
  explicit AppRef(std::shared_ptr<AppInner> inner) : inner_(std::move(inner)) {}

  bool valid() const { return inner_ != nullptr; }
  AppInner& inner() const { return *inner_; }
  const std::shared_ptr<AppInner>& shared() const { return inner_; }

 private:
  std::shared_ptr<AppInner> inner_;
};

// ---- events -------------------------------------------------------------

struct Event {
  std::string name;
  Json payload;
};
using EventListenerId = std::uint64_t;

// Sends the event to every web view (on the event loop), then to the native
// listeners of that name (on the calling thread).
Result<void> emit_event(const AppRef& app, std::string_view name, const Json& payload);
EventListenerId listen_event(const AppRef& app, std::string name, std::function<void(const Event&)> listener);
void unlisten_event(const AppRef& app, EventListenerId id);

// ---- the event loop -----------------------------------------------------

bool on_event_loop_thread(const AppRef& app);

// Queues `task` to run on the event loop; fails when the loop has ended.
Result<void> post_to_event_loop(const AppRef& app, std::function<void()> task);

// Runs `task` on the event loop and waits for it (at once when already there).
template <class F>
auto send_to_event_loop(const AppRef& app, F task) -> Result<decltype(task())>;

// Ends the event loop; the process then exits with `code`.
void exit_app(const AppRef& app, int code);

// ---- the state store: one value per type ---------------------------------

namespace detail {
bool put_state_erased(const AppRef& app, std::type_index type, std::shared_ptr<void> value);
std::shared_ptr<void> get_state_erased(const AppRef& app, std::type_index type);
}  // namespace detail

// Stores `value` unless a value of that type is already stored (then the new
// one is dropped and false returned).
template <class T>
bool put_state(const AppRef& app, T value) {
  return detail::put_state_erased(app, typeid(T), std::make_shared<T>(std::move(value)));
}

// The stored value of type T, or null.
template <class T>
std::shared_ptr<T> get_state(const AppRef& app) {
  return std::static_pointer_cast<T>(detail::get_state_erased(app, typeid(T)));
}

// ---- template bodies -----------------------------------------------------

template <class F>
auto send_to_event_loop(const AppRef& app, F task) -> Result<decltype(task())> {
  using T = decltype(task());
  if (on_event_loop_thread(app)) {
    if constexpr (std::is_void_v<T>) {
      task();
      return {};
    } else {
      return task();
    }
  }
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  auto posted = post_to_event_loop(app, [promise, task = std::move(task)]() mutable {
    if constexpr (std::is_void_v<T>) {
      task();
      promise->set_value();
    } else {
      promise->set_value(task());
    }
  });
  if (!posted) return std::move(posted).take_error();
  try {
    if constexpr (std::is_void_v<T>) {
      future.get();
      return {};
    } else {
      return future.get();
    }
  } catch (const std::future_error&) {
    return make_error("the event loop dropped the task before running it");
  }
}

}  // namespace fw
