// The core module "window": the getters, show/hide/focus and the close
// request of a page's window, and the event with which a page learns that
// its window was asked to close.
#pragma once

namespace fw {

// Delivered to the page of a window whose close was requested (payload
// null); the native handlers decide whether it closes.
inline constexpr const char* kCloseRequestedEvent = "talvexia://close-requested";

}  // namespace fw
