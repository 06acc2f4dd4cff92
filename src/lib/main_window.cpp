#include "lib/main_window.h"

#include "lib/tray_ids.h"

namespace talvexia {

std::optional<fw::WebWindow> main_window(const fw::AppRef& app) {
  return fw::get_webview_window(app, kMainWindowLabel);
}

void show_and_focus(const std::optional<fw::WebWindow>& window) {
  if (!window) return;
  // Failures of window operations are dropped: nothing useful can be done.
  (void)fw::show_window(*window);
  (void)fw::focus_window(*window);
}

}  // namespace talvexia
