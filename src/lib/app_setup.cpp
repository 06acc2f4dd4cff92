#include "lib/app_setup.h"

#include <vector>

#include "icons/icon_images.h"
#include "lib/deep_links.h"
#include "lib/main_window.h"
#include "lib/tray_handlers.h"
#include "lib/tray_ids.h"

namespace talvexia {
namespace {

constexpr const char* kTrayTooltip = "Talvexia";

fw::Result<fw::Menu> create_tray_menu(const fw::AppRef& app) {
  auto show = fw::create_menu_item(app, kShowMenuItemId, "Show Talvexia", true, std::nullopt);
  if (!show) return std::move(show).take_error();
  auto quit = fw::create_menu_item(app, kQuitMenuItemId, "Quit", true, std::nullopt);
  if (!quit) return std::move(quit).take_error();
  return fw::create_menu(app, {std::move(show.value()), std::move(quit.value())});
}

fw::TrayIconImage tray_icon_image() {
  return fw::TrayIconImage{kTrayIconSize, kTrayIconSize,
                           std::vector<std::uint8_t>(TRAY_ICON_IMAGE.begin(), TRAY_ICON_IMAGE.end())};
}

}  // namespace

void handle_main_window_event(const fw::WebWindow& window, fw::WindowEvent& event) {
  if (event.kind() != fw::WindowEventKind::CloseRequested) return;
  fw::refuse_close(event);
  (void)fw::hide_window(window);
}

fw::Result<void> app_setup(const fw::AppRef& app) {
  // The tray is the way back to a hidden window: without it the start fails.
  auto menu = create_tray_menu(app);
  if (!menu) return std::move(menu).take_error();

  fw::TrayIconAttributes tray;
  tray.id = kMainTrayId;
  tray.icon = tray_icon_image();
  tray.tooltip = kTrayTooltip;
  tray.menu = std::move(menu.value());
  tray.menu_on_left_click = false;
  tray.on_menu_event = handle_tray_menu_event;
  tray.on_tray_event = handle_tray_icon_event;
  auto created = fw::create_tray_icon(app, std::move(tray));
  if (!created) return std::move(created).take_error();

  // Kept for the application's life; set_tray_tooltip finds the tray by its id.
  (void)fw::put_state(app, std::move(created.value()));

  // Deep links: the "deep-link://new-url" listener, then the URL scheme's
  // registration, whose failure is printed and does not stop the start.
  if (auto links = setup_deep_links(app); !links) return links;

  // The window starts shown and in front.
  show_and_focus(main_window(app));

  // Closing the window hides it. Takes effect when the loop next runs, right
  // after this hook returns.
  if (auto window = main_window(app)) {
    fw::WebWindow own = *window;
    (void)fw::post_to_event_loop(app, [own] {
      (void)fw::on_window_event(own, [own](fw::WindowEvent& event) { handle_main_window_event(own, event); });
    });
  }
  return {};
}

}  // namespace talvexia
