// The page's own Notifications API in WebKit: the app's origin is granted
// exactly when a notification service answers (the fact the notification
// plugin reports, so the page and the plugin agree), every other origin is
// denied, and notifications a page makes itself never reach the desktop
// (toasts go out through the app's commands only).
#pragma once

#include <webkit2/webkit2.h>

namespace fw {

// Sets the app origin's permission for every web process the context starts.
void answer_initial_notification_permission(WebKitWebContext* context);

// Answers the view's notification permission requests and swallows the
// notifications its pages show.
void answer_page_notifications(WebKitWebView* view);

}  // namespace fw
