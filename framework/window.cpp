/*
 * Carries window requests to the event loop and brings the backend's answers back to the caller.
 * Operations on an existing window go through on_loop, while lookup, the activation token and
 * handler registration call send_to_event_loop directly. Both routes take the backend or handler
 * table from the app's shared inner state. A window is addressed by its label alone, copied into
 * each lambda.
 */
#include "framework/window.h"

#include "framework/app_inner.h"

namespace fw {
namespace {

// A failed dispatch is returned as an error in the operation's own result type, so callers have a
// single failure path to check.
template <class F>
auto on_loop(const WebWindow& window, F op) -> decltype(op(std::declval<Backend&>())) {
  Backend* backend = window.app().inner().backend.get();
  auto outcome = send_to_event_loop(window.app(), [backend, op = std::move(op)] { return op(*backend); });
  if (!outcome) return std::move(outcome).take_error();
  return std::move(outcome).value();
}

}  // namespace

std::optional<WebWindow> get_webview_window(const AppRef& app, std::string_view label) {
  Backend* backend = app.inner().backend.get();
  std::string wanted(label);
  auto found = send_to_event_loop(app, [backend, wanted] { return backend->has_window(wanted); });
  // A failed dispatch looks the same to the caller as an unknown label.
  if (!found || !found.value()) return std::nullopt;
  return WebWindow(app, wanted);
}

Result<void> show_window(const WebWindow& w) {
  return on_loop(w, [label = w.label()](Backend& b) { return b.show_window(label); });
}
Result<void> hide_window(const WebWindow& w) {
  return on_loop(w, [label = w.label()](Backend& b) { return b.hide_window(label); });
}
Result<void> focus_window(const WebWindow& w) {
  return on_loop(w, [label = w.label()](Backend& b) { return b.focus_window(label); });
}
Result<bool> is_window_visible(const WebWindow& w) {
  return on_loop(w, [label = w.label()](Backend& b) { return b.is_window_visible(label); });
}

Result<void> offer_activation_token(const AppRef& app, std::string token) {
  Backend* backend = app.inner().backend.get();
  return send_to_event_loop(app, [backend, token = std::move(token)]() mutable {
    backend->set_activation_token(std::move(token));
  });
}

Result<void> on_window_event(const WebWindow& window, std::function<void(WindowEvent&)> handler) {
  AppInner* inner = &window.app().inner();
  return send_to_event_loop(window.app(), [inner, label = window.label(), handler = std::move(handler)] {
    inner->window_handlers.emplace(label, handler);
  });
}

}  // namespace fw
