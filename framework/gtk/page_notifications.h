// The page's own Notifications API in WebKit: the app's origin is granted
// exactly when a notification service answers (the fact the notification
// plugin reports, so the page and the plugin agree), every other origin is
// denied, and notifications a page makes itself never reach the desktop
// (toasts go out through the app's commands only).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "framework/gtk/notification_service_check.h"

namespace fw {

// Sets the app origin's permission for every web process the context starts,
// from `check` (kept with the context), so the event loop never asks the bus.
void answer_initial_notification_permission(WebKitWebContext* context,
                                            std::unique_ptr<NotificationServiceCheck> check);

// Answers the view's notification permission requests and swallows the
// notifications its pages show.
void answer_page_notifications(WebKitWebView* view);

}  // namespace fw
