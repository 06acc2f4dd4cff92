#include "lib/tray_handlers.h"

#include "lib/main_window.h"
#include "lib/tray_ids.h"

namespace talvexia {

void handle_tray_menu_event(const fw::AppRef& app, const std::string& item_id) {
  if (item_id == kShowMenuItemId) {
    // Brings the window forward; a visible window stays visible.
    show_and_focus(main_window(app));
  } else if (item_id == kQuitMenuItemId) {
    fw::exit_app(app, 0);
  }
}

void handle_tray_icon_event(const fw::AppRef& app, const fw::TrayIconEvent& event) {
  // One toggle per click: only the left button's release counts.
  if (event.kind != fw::TrayIconEvent::Kind::Click || event.button != fw::MouseButton::Left ||
      event.button_state != fw::ButtonState::Up) {
    return;
  }
  auto window = main_window(app);
  if (!window) return;
  auto visible = fw::is_window_visible(*window);
  if (visible && visible.value()) {
    (void)fw::hide_window(*window);
  } else {
    // Also when visibility is unknown: showing is the safe way to reach the window.
    show_and_focus(window);
  }
}

}  // namespace talvexia
