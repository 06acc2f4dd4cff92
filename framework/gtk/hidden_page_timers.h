// Timers of a page whose window is hidden or minimised keep their time.
// WebKit aligns a hidden page's DOM timers to a coarse grid (a 1 s interval
// becomes 2 s a few seconds after the window goes), which would stretch the
// notification socket's pings and watchdog; the main window lives hidden.
#pragma once

#include <webkit2/webkit2.h>

namespace fw {

// Turns off WebKit's hidden-page timer throttling in `settings`, when this
// WebKit offers it. True when the feature was there (and is now off).
bool keep_hidden_page_timers_on_time(WebKitSettings* settings);

}  // namespace fw
