// The tray icon's two handlers: the menu handler ("show" brings the main
// window forward, "quit" ends the application) and the icon handler (a
// released left click shows or hides the main window).
#pragma once

#include <string>

#include "framework/tray.h"

namespace talvexia {

void handle_tray_menu_event(const fw::AppRef& app, const std::string& item_id);
void handle_tray_icon_event(const fw::AppRef& app, const fw::TrayIconEvent& event);

}  // namespace talvexia
