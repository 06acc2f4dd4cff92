// The "notification" plugin's commands. There is no prompt on this desktop:
// asking for permission reports whether a notification service is there.
// Commands of other platforms (channels, scheduled and active lists, action
// types, plugin listeners) answer that they are not supported.
#include "framework/plugins/notification_plugin.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>

#include "framework/app_inner.h"
#include "framework/plugins/plugins.h"
#include "framework/runtime.h"
#include "platform/linux/toast_freedesktop.h"

namespace fw {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;

struct ConnectionClose {
  void operator()(GDBusConnection* connection) const {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionClose>;

// A connection of our own for each question, so the answer follows the bus
// as it is now rather than a cached connection to an earlier one.
Result<Connection> connect_session_bus() {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return make_error(error ? error->message : "no session bus");
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) return make_error(error ? error->message : "cannot connect to the session bus");
  return Connection(connection);
}

Result<void> send_notification(const std::string& app_name, const std::string& title,
                               const std::string& body) {
  auto connection = connect_session_bus();
  if (!connection) return make_error("Failed to show the notification: " + connection.error());
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection->get(), kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", title.c_str(),
                    platform::freedesktop::escape_body_markup(body).c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) return make_error(std::string("Failed to show the notification: ") + error->message);
  return {};
}

const char* permission_state() {
  return notification_service_answers() ? kPermissionGranted : kPermissionDenied;
}

bool not_supported(std::string_view command) {
  static constexpr std::array<std::string_view, 12> kOtherPlatforms = {"show",
                                                                       "batch",
                                                                       "cancel",
                                                                       "get_active",
                                                                       "get_pending",
                                                                       "remove_active",
                                                                       "create_channel",
                                                                       "delete_channel",
                                                                       "list_channels",
                                                                       "register_action_types",
                                                                       "register_listener",
                                                                       "remove_listener"};
  return std::find(kOtherPlatforms.begin(), kOtherPlatforms.end(), command) !=
         kOtherPlatforms.end();
}

class NotificationPlugin final : public Plugin {
 public:
  std::string identifier() const override { return "notification"; }

  bool handle_command(CommandCall& call, std::string_view command) override {
    if (command == "is_permission_granted") {
      on_worker(call, [] { return Result<Json>(Json(notification_service_answers())); });
    } else if (command == "request_permission" || command == "permission_state") {
      on_worker(call, [] { return Result<Json>(Json(permission_state())); });
    } else if (command == "check_permissions") {
      on_worker(call, [] { return Result<Json>(Json{{"notification", permission_state()}}); });
    } else if (command == "notify") {
      notify(call);
    } else if (not_supported(command)) {
      answer_command(call, make_error("notification." + std::string(command) +
                                      " is not supported on this platform"));
    } else {
      return false;
    }
    return true;
  }

 private:
  // The bus is asked off the event loop; the answer follows from a worker.
  template <class Work>
  static void on_worker(CommandCall& call, Work work) {
    auto pending = std::make_shared<CommandCall>(std::move(call));
    spawn_task([pending, work] { answer_command(*pending, work()); });
  }

  static void notify(CommandCall& call) {
    auto title = take_string_argument(call, "title");
    if (!title) return answer_command(call, std::move(title).take_error());
    auto body = take_optional_string_argument(call, "body");
    if (!body) return answer_command(call, std::move(body).take_error());
    std::string app_name = call.app.inner().context.product_name;
    on_worker(call, [app_name, title = title.value(), body = body.value().value_or("")] {
      auto sent = send_notification(app_name, title, body);
      if (!sent) return Result<Json>(std::move(sent).take_error());
      return Result<Json>(Json(nullptr));
    });
  }
};

}  // namespace

bool notification_service_answers() {
  auto connection = connect_session_bus();
  if (!connection) return false;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection->get(), kService, kPath, kService, "GetServerInformation", nullptr,
      G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  return reply != nullptr;
}

std::unique_ptr<Plugin> make_notification_plugin() {
  return std::make_unique<NotificationPlugin>();
}

}  // namespace fw
