// The "notification" plugin: notification permission on a freedesktop
// desktop, which is granted exactly when a notification service answers on
// the session bus; plus plain notifications through that service.
#pragma once

#include <memory>

#include "framework/app.h"

namespace fw {

inline constexpr const char* kPermissionGranted = "granted";
inline constexpr const char* kPermissionDenied = "denied";

// Asks the session bus (as it is at the time of the call) whether
// org.freedesktop.Notifications answers. Blocks: call it off the event loop.
bool notification_service_answers();

}  // namespace fw
