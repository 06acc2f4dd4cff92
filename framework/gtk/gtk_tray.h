// The tray icon of the GTK backend: a StatusNotifierItem with a dbusmenu
// menu, exported over the session bus.
#pragma once

#include <memory>

#include "framework/tray.h"

namespace fw {

Result<std::unique_ptr<TrayIconBackend>> make_gtk_tray_icon(const AppRef& app, const TrayIconAttributes& attributes);

}  // namespace fw
