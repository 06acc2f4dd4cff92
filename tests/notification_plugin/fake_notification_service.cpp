/*
 * Plays the desktop notification service on a given D-Bus bus and records the notifications sent
 * to it. The constructor connects, exports the object and then takes the well-known name. Calls
 * are queued in a private GLib main context; a thread of its own runs that context's loop, or,
 * when hung, nothing does. on_method_call appends to a list under a mutex, and notified() copies
 * the list out for the test's thread. The destructor stops the thread before it takes the
 * connection apart.
 */
#include "notification_plugin/fake_notification_service.h"

#include <stdexcept>

namespace notification_testing {
namespace {

// GDBus checks incoming calls against this description before the handler sees them, and itself
// refuses a method missing here or arguments of another signature. So a new method needs an entry
// here as well as a branch in on_method_call, whose last part takes whatever is left to be Notify.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" direction="in"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)XML";

// Takes ownership of the error: the text is copied out before g_clear_error frees it. A null error
// gives "unknown error".
std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

}  // namespace

FakeNotificationService::FakeNotificationService(const std::string& bus_address,
                                                 Serving serving) {
  GError* error = nullptr;
  // A connection of its own, not the process-wide one from g_bus_get, so closing it in the
  // destructor leaves other users of the bus alone.
  connection_ = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection_) throw std::runtime_error("cannot reach the test bus: " + take_message(error));

  // Calls are dispatched in the context that was the thread's default when the object was
  // registered.
  context_ = g_main_context_new();
  g_main_context_push_thread_default(context_);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  static const GDBusInterfaceVTable vtable = {
      &FakeNotificationService::on_method_call, nullptr, nullptr, {}};
  registration_ =
      g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                        node->interfaces[0], &vtable, this, nullptr, &error);
  g_dbus_node_info_unref(node);
  g_main_context_pop_thread_default(context_);
  if (registration_ == 0)
    throw std::runtime_error("cannot export the service: " + take_message(error));

  // The object is exported before the name is requested, so a client that sees the name owned
  // finds the object there.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) throw std::runtime_error("cannot own the name: " + take_message(error));
  guint32 outcome = 0;
  g_variant_get(reply, "(u)", &outcome);
  g_variant_unref(reply);
  // Without queueing, a name that someone else owns gives a code other than 1, and the constructor
  // throws instead of waiting its turn.
  if (outcome != 1 /* DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER */)
    throw std::runtime_error("the name is taken");

  // Hung: the calls wait in a context nobody runs.
  if (serving == Serving::hung) return;
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

FakeNotificationService::~FakeNotificationService() {
  // A hung service has neither loop nor thread, so there is nothing to stop.
  if (loop_) {
    // Quit from inside the loop: a quit before the loop has begun to run would be lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    // After the join no handler can still be running on this object, so the members it uses may
    // go.
    thread_.join();
  }
  g_dbus_connection_unregister_object(connection_, registration_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  if (loop_) g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::vector<Notified> FakeNotificationService::notified() const {
  std::lock_guard lock(mutex_);
  return notified_;
}

void FakeNotificationService::on_method_call(GDBusConnection*, const gchar*, const gchar*,
                                             const gchar*, const gchar* method,
                                             GVariant* parameters,
                                             GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeNotificationService*>(data);
  if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
    return;
  }
  if (g_strcmp0(method, "GetCapabilities") == 0) {
    // The closing null is needed: ^as reads the array up to it.
    const gchar* const capabilities[] = {"actions", "body", "body-markup", "icon-static", nullptr};
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(^as)", const_cast<gchar**>(capabilities)));
    return;
  }
  if (g_strcmp0(method, "CloseNotification") == 0) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  const gchar* app_name = nullptr;
  const gchar* summary = nullptr;
  const gchar* body = nullptr;
  // The & strings are borrowed from parameters, and nullptr skips a field. They are copied into a
  // Notified before the invocation is answered, since answering gives up the invocation and with
  // it the parameters.
  g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, nullptr, nullptr, &summary, &body,
                nullptr, nullptr, nullptr);
  {
    std::lock_guard lock(self->mutex_);
    self->notified_.push_back({app_name, summary, body});
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
}

}  // namespace notification_testing
