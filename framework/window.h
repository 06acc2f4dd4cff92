// Native windows with their web view, found by label, and their events.
// Every operation is carried out on the event loop.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "framework/app_ref.h"

namespace fw {

class WebWindow {
 public:
  WebWindow(AppRef app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}
  const AppRef& app() const { return app_; }
  const std::string& label() const { return label_; }

 private:
  AppRef app_;
  std::string label_;
};

enum class WindowEventKind {
  Moved,
  Resized,
  CloseRequested,
  Destroyed,
  Focused,
  Unfocused,
  ScaleFactorChanged,
  DragDrop,
  ThemeChanged,
};

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // Only meaningful for CloseRequested: keeps the window open.
  void refuse_close() { close_refused_ = true; }
  bool close_refused() const { return close_refused_; }

 private:
  WindowEventKind kind_;
  bool close_refused_ = false;
};

// The window of the web view labelled `label`, if there is one.
std::optional<WebWindow> get_webview_window(const AppRef& app, std::string_view label);

Result<void> show_window(const WebWindow& window);
Result<void> hide_window(const WebWindow& window);
Result<void> focus_window(const WebWindow& window);
Result<bool> is_window_visible(const WebWindow& window);
// Lends the app the desktop's permission to take the focus (an xdg-activation
// token, as a click on a notification hands it over): the next focus request
// presents its window with it, once. On Wayland nothing else may raise a window.
Result<void> offer_activation_token(const AppRef& app, std::string token);
inline void refuse_close(WindowEvent& event) { event.refuse_close(); }

// Installs a handler for the window's events (called on the event loop).
Result<void> on_window_event(const WebWindow& window, std::function<void(WindowEvent&)> handler);

}  // namespace fw
