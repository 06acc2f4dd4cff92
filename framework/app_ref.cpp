/*
 * Implements the free functions that act on a running application through its `AppRef`. Work for
 * the backend is posted to the event loop, whereas listeners and the state store are reached
 * directly from the calling thread, each under its own mutex.
 */
#include "framework/app_ref.h"

#include "framework/app_inner.h"

namespace fw {

Result<void> emit_event(const AppRef& app, std::string_view name, const Json& payload) {
  AppInner& inner = app.inner();
  std::string event_name(name);
  // The task may run after this call has returned, so it holds copies of the name and payload. If
  // the loop is closed, the native listeners are not called either.
  auto posted = post_to_event_loop(app, [backend = inner.backend.get(), event_name, payload] {
    backend->deliver_event(event_name, payload);
  });
  if (!posted) return posted;
  // Native listeners run here; copy them so a listener may (un)register others.
  std::vector<std::function<void(const Event&)>> matching;
  {
    std::lock_guard lock(inner.listeners_mutex);
    // The transparent comparator of `listeners` allows the lookup by `string_view` without
    // building a string.
    auto [first, last] = inner.listeners.equal_range(name);
    for (auto it = first; it != last; ++it) matching.push_back(it->second.second);
  }
  Event event{event_name, payload};
  for (auto& listener : matching) listener(event);
  return posted;
}

EventListenerId listen_event(const AppRef& app, std::string name, std::function<void(const Event&)> listener) {
  AppInner& inner = app.inner();
  std::lock_guard lock(inner.listeners_mutex);
  EventListenerId id = inner.next_listener_id++;
  inner.listeners.emplace(std::move(name), std::make_pair(id, std::move(listener)));
  return id;
}

void unlisten_event(const AppRef& app, EventListenerId id) {
  AppInner& inner = app.inner();
  std::lock_guard lock(inner.listeners_mutex);
  // The map is keyed by name, so finding an id takes a full scan. Ids are unique, so the first hit
  // ends it; an unknown id changes nothing.
  for (auto it = inner.listeners.begin(); it != inner.listeners.end(); ++it) {
    if (it->second.first == id) {
      inner.listeners.erase(it);
      return;
    }
  }
}

bool on_event_loop_thread(const AppRef& app) { return app.inner().backend->on_loop_thread(); }

Result<void> post_to_event_loop(const AppRef& app, std::function<void()> task) {
  if (!app.inner().backend->post(std::move(task))) return make_error("the event loop is closed");
  return {};
}

void exit_app(const AppRef& app, int code) {
  Backend* backend = app.inner().backend.get();
  // `quit` is called on the loop's thread only; other threads hand it over as a task.
  if (backend->on_loop_thread()) {
    backend->quit(code);
  } else {
    backend->post([backend, code] { backend->quit(code); });
  }
}

namespace detail {

bool put_state_erased(const AppRef& app, std::type_index type, std::shared_ptr<void> value) {
  AppInner& inner = app.inner();
  std::lock_guard lock(inner.state_mutex);
  // `emplace` leaves an existing value in place and then reports false.
  return inner.state.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> get_state_erased(const AppRef& app, std::type_index type) {
  AppInner& inner = app.inner();
  std::lock_guard lock(inner.state_mutex);
  auto it = inner.state.find(type);
  // The caller shares ownership, so the value stays usable even after the store has been emptied.
  return it == inner.state.end() ? nullptr : it->second;
}

}  // namespace detail
}  // namespace fw
