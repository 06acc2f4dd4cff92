#include "framework/gtk/page_notifications.h"

#include <memory>
#include <optional>
#include <string>

#include "framework/gtk/glib_handles.h"
#include "framework/gtk/notification_service_check.h"
#include "framework/page_origin.h"
#include "framework/plugins/notification_plugin.h"
#include "framework/runtime.h"

namespace fw {
namespace {

// Called as a web process is about to start, before any page runs in it.
// Without an answer in time the origin is left undecided: the page then goes
// by the plugin, and its permission request is answered from the bus.
void on_initialize_permissions(WebKitWebContext* context, gpointer data) {
  const std::optional<bool> granted = static_cast<NotificationServiceCheck*>(data)->take();
  if (!granted) return;
  const std::string own = std::string(kAppScheme) + "://" + kAppHost + "/";
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(own.c_str());
  GList* listed = g_list_append(nullptr, origin);
  if (*granted) {
    webkit_web_context_initialize_notification_permissions(context, listed, nullptr);
  } else {
    webkit_web_context_initialize_notification_permissions(context, nullptr, listed);
  }
  g_list_free(listed);
  webkit_security_origin_unref(origin);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_app_page(uri)) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // The bus is asked off the event loop; the request waits for the answer.
  std::shared_ptr<WebKitPermissionRequest> pending(
      WEBKIT_PERMISSION_REQUEST(g_object_ref(request)), g_object_unref);
  spawn_task([pending] {
    const bool granted = notification_service_answers();
    glib::invoke_on_main_context([pending, granted] {
      if (granted) {
        webkit_permission_request_allow(pending.get());
      } else {
        webkit_permission_request_deny(pending.get());
      }
    });
  });
  return TRUE;
}

// Handled here, so WebKit's own handler never puts it on the desktop.
gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer) {
  webkit_notification_close(notification);
  return TRUE;
}

}  // namespace

void answer_initial_notification_permission(WebKitWebContext* context,
                                            std::unique_ptr<NotificationServiceCheck> check) {
  g_signal_connect_data(
      context, "initialize-notification-permissions", G_CALLBACK(&on_initialize_permissions),
      check.release(),
      [](gpointer data, GClosure*) { delete static_cast<NotificationServiceCheck*>(data); },
      GConnectFlags{});
}

void answer_page_notifications(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(&on_permission_request), nullptr);
  g_signal_connect(view, "show-notification", G_CALLBACK(&on_show_notification), nullptr);
}

}  // namespace fw
