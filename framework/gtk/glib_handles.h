// Owning handles for the GLib objects the GTK backend keeps in members:
// each releases its object with the matching GLib call; and posting to the
// main context.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace fw::glib {

struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const {
    if (info) g_dbus_node_info_unref(info);
  }
};
using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, NodeInfoUnref>;

// Runs `task` on the default main context's thread: at once when called
// there, else from its loop; the task is destroyed on that thread too.
inline void invoke_on_main_context(std::function<void()> task) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Takes the message out of a GError and frees it.
inline std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

}  // namespace fw::glib
