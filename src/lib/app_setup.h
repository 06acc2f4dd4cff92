// app_setup: the start-up hook, run once on the event loop when it is ready:
// the tray icon and its menu, deep links, the URL scheme, and the main window
// whose close request hides it.
#pragma once

#include "framework/window.h"

namespace talvexia {

fw::Result<void> app_setup(const fw::AppRef& app);

// A close request hides the window instead of closing it.
void handle_main_window_event(const fw::WebWindow& window, fw::WindowEvent& event);

}  // namespace talvexia
