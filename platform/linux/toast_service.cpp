// The toast layer over the session's freedesktop notification service.
//
// One private bus connection per manager: the service sends a notification's
// signals to the connection that created it, so the same connection must stay
// open for as long as its toasts can still be clicked or closed. The manager
// has one thread of its own that makes every call to the bus, in the order
// asked, and raises the toasts' events from the signals a connection filter
// (on GDBus's worker thread) hands it; no main loop of the application is
// involved, and a service that is slow to answer holds only that thread.
#include <gio/gio.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "platform/linux/toast_freedesktop.h"
#include "platform/os_error.h"
#include "platform/registry.h"
#include "platform/toast.h"

namespace platform {
namespace {

namespace fd = freedesktop;

// Bounds every call to the service, so a wedged service cannot hold the
// manager's thread (and the toasts queued behind) for long.
constexpr int kServiceTimeoutMs = 5000;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, GObjectUnref>;

std::string describe(const GError* error) {
  if (!g_dbus_error_is_remote_error(error)) return error->message;
  g_autofree gchar* name = g_dbus_error_get_remote_error(error);
  g_autoptr(GError) stripped = g_error_copy(error);
  g_dbus_error_strip_remote_error(stripped);
  return std::string(stripped->message) + " (" + name + ")";
}

// The display name registered for a user-model ID, or nothing.
std::optional<std::string> registered_display_name(std::string_view app_user_model_id) {
  RegKey key;
  std::string path(kAppUserModelIdKeyPrefix);
  path += app_user_model_id;
  if (reg_open_key(path, KEY_QUERY_VALUE, key) != ERROR_SUCCESS) return std::nullopt;
  std::vector<std::byte> buffer(256);
  RegValueInfo info;
  std::uint32_t status = reg_query_value(key, "DisplayName", buffer, info);
  if (status == ERROR_MORE_DATA) {
    buffer.resize(info.size);
    status = reg_query_value(key, "DisplayName", buffer, info);
  }
  if (status != ERROR_SUCCESS || (info.type != REG_SZ && info.type != REG_EXPAND_SZ))
    return std::nullopt;
  std::string name = reg_text_from_data(std::span<const std::byte>(buffer.data(), info.size));
  if (name.empty()) return std::nullopt;
  return name;
}

struct ServiceSignal {
  enum class Kind { Action, Closed, Token } kind = Kind::Action;
  std::string sender;
  std::uint32_t id = 0;
  std::string action;        // Action
  std::uint32_t reason = 0;  // Closed
  std::string token;         // Token
};

struct ShownToast {
  std::string service;  // unique bus name of the service that showed it
  std::shared_ptr<ToastNotification> toast;
  // Sent by the service just before the action it belongs to; used by that one.
  std::string activation_token;
};

// Everything the manager, its notifiers, the connection filter and the event
// thread share. Whoever finishes last frees it.
class ServiceCore : public std::enable_shared_from_this<ServiceCore> {
 public:
  ~ServiceCore() { drop_connection(); }

  // Queues the show for the manager's thread; `done` runs there.
  void show(std::string app_name, std::shared_ptr<ToastNotification> toast,
            ToastNotifier::ShowDone done) {
    auto shared_done = std::make_shared<ToastNotifier::ShowDone>(std::move(done));
    bool queued = post([this, app_name = std::move(app_name), toast = std::move(toast),
                        shared_done] { (*shared_done)(show_now(app_name, toast)); });
    if (!queued) (*shared_done)(fw::make_error("The toast layer has shut down"));
  }

  // Connection filter, GDBus worker thread: queue the service's signals.
  void take_signal(ServiceSignal signal) {
    post([this, signal = std::move(signal)] { raise(signal); });
  }

  // The manager thread's body: runs the queued work in order until stopped.
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(queue_mutex_);
        queue_wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
      dropped.swap(queue_);
      queue_wake_.notify_all();
    }
    // Outside the lock: what a job holds may call back in when it goes.
    dropped.clear();
    std::lock_guard lock(mutex_);
    drop_connection();
  }

 private:
  // False once stopped (the job is then dropped here).
  bool post(std::function<void()> job) {
    {
      std::lock_guard lock(queue_mutex_);
      if (!stopping_) {
        queue_.push_back(std::move(job));
        queue_wake_.notify_one();
        return true;
      }
    }
    return false;
  }

  fw::Result<void> show_now(const std::string& app_name,
                            const std::shared_ptr<ToastNotification>& toast) {
    fd::NotifyContent content = fd::notify_content_from_document(toast->content());
    // Held through the call: a signal for the new id then waits until the
    // toast is on record.
    std::lock_guard lock(mutex_);
    if (auto connected = connect_locked(); !connected) return connected;

    std::string body = body_markup_locked() ? fd::escape_body_markup(content.body) : content.body;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", fd::kDefaultAction);
    g_variant_builder_add(&actions, "s", "");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!content.image_path.empty()) {
      g_variant_builder_add(&hints, "{sv}", "image-path",
                            g_variant_new_string(fd::dbus_string(content.image_path).c_str()));
    }
    if (content.suppress_sound)
      g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));

    g_autoptr(GDBusMessage) call =
        g_dbus_message_new_method_call(fd::kBusName, fd::kObjectPath, fd::kInterface, "Notify");
    g_dbus_message_set_body(
        call, g_variant_new("(susssasa{sv}i)", fd::dbus_string(app_name).c_str(), 0u, "",
                            fd::dbus_string(content.summary).c_str(), fd::dbus_string(body).c_str(),
                            &actions, &hints, -1));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusMessage) reply = g_dbus_connection_send_message_with_reply_sync(
        connection_.get(), call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kServiceTimeoutMs, nullptr,
        nullptr, &error);
    if (reply == nullptr) return fw::make_error(describe(error));
    if (g_dbus_message_to_gerror(reply, &error)) return fw::make_error(describe(error));
    GVariant* reply_body = g_dbus_message_get_body(reply);
    if (reply_body == nullptr || !g_variant_is_of_type(reply_body, G_VARIANT_TYPE("(u)"))) {
      return fw::make_error("The notification service answered Notify without a notification id");
    }
    std::uint32_t id = 0;
    g_variant_get(reply_body, "(u)", &id);
    const char* service = g_dbus_message_get_sender(reply);
    shown_[id] = ShownToast{service != nullptr ? service : "", toast, {}};
    return {};
  }

  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL)
      return message;
    if (g_strcmp0(g_dbus_message_get_interface(message), fd::kInterface) != 0 ||
        g_strcmp0(g_dbus_message_get_path(message), fd::kObjectPath) != 0) {
      return message;
    }
    auto core = static_cast<std::weak_ptr<ServiceCore>*>(data)->lock();
    GVariant* body = g_dbus_message_get_body(message);
    const char* sender = g_dbus_message_get_sender(message);
    if (!core || body == nullptr || sender == nullptr) return message;
    const char* member = g_dbus_message_get_member(message);
    ServiceSignal signal;
    signal.sender = sender;
    const bool action = g_strcmp0(member, "ActionInvoked") == 0;
    if ((action || g_strcmp0(member, "ActivationToken") == 0) &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(us)"))) {
      const char* text = nullptr;
      g_variant_get(body, "(u&s)", &signal.id, &text);
      signal.kind = action ? ServiceSignal::Kind::Action : ServiceSignal::Kind::Token;
      (action ? signal.action : signal.token) = text;
      core->take_signal(std::move(signal));
    } else if (g_strcmp0(member, "NotificationClosed") == 0 &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(uu)"))) {
      g_variant_get(body, "(uu)", &signal.id, &signal.reason);
      signal.kind = ServiceSignal::Kind::Closed;
      core->take_signal(std::move(signal));
    }
    return message;
  }

  static void free_filter_data(gpointer data) {
    delete static_cast<std::weak_ptr<ServiceCore>*>(data);
  }

  fw::Result<void> connect_locked() {
    if (connection_ && !g_dbus_connection_is_closed(connection_.get())) return {};
    drop_connection();  // a closed connection: its toasts' signals can no longer come
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* address =
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) return fw::make_error(describe(error));
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) return fw::make_error(describe(error));
    connection_.reset(connection);
    filter_id_ = g_dbus_connection_add_filter(connection, &ServiceCore::filter,
                                              new std::weak_ptr<ServiceCore>(weak_from_this()),
                                              &free_filter_data);
    // Services that broadcast their signals reach us only through a match rule;
    // those that address them to us need none, so a failure here is no failure.
    GVariant* matched = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "AddMatch",
        g_variant_new("(s)",
                      "type='signal',interface='org.freedesktop.Notifications',"
                      "path='/org/freedesktop/Notifications'"),
        nullptr, G_DBUS_CALL_FLAGS_NONE, kServiceTimeoutMs, nullptr, nullptr);
    if (matched != nullptr) g_variant_unref(matched);
    return {};
  }

  // Whether the service reads markup in bodies; asked once per connection.
  // When it cannot be asked, escaping is the safer guess.
  bool body_markup_locked() {
    if (body_markup_) return *body_markup_;
    g_autoptr(GVariant) answer = g_dbus_connection_call_sync(
        connection_.get(), fd::kBusName, fd::kObjectPath, fd::kInterface, "GetCapabilities",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kServiceTimeoutMs, nullptr,
        nullptr);
    if (answer == nullptr) return true;
    g_autofree const gchar** capabilities = nullptr;
    g_variant_get(answer, "(^a&s)", &capabilities);
    bool markup = false;
    for (const gchar** c = capabilities; c != nullptr && *c != nullptr; ++c) {
      if (g_strcmp0(*c, "body-markup") == 0) markup = true;
    }
    body_markup_ = markup;
    return markup;
  }

  void drop_connection() {
    if (connection_) {
      g_dbus_connection_remove_filter(connection_.get(), filter_id_);
      g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
      connection_.reset();
    }
    filter_id_ = 0;
    body_markup_.reset();
    shown_.clear();
  }

  void raise(const ServiceSignal& signal) {
    std::shared_ptr<ToastNotification> toast;
    ToastActivatedEventArgs activation;
    {
      std::lock_guard lock(mutex_);
      auto it = shown_.find(signal.id);
      // Ids are the service's: only its own signals count.
      if (it == shown_.end() || it->second.service != signal.sender) return;
      toast = it->second.toast;
      switch (signal.kind) {
        case ServiceSignal::Kind::Token:
          it->second.activation_token = signal.token;
          return;
        case ServiceSignal::Kind::Action:
          activation.activation_token = std::exchange(it->second.activation_token, {});
          break;
        case ServiceSignal::Kind::Closed:
          shown_.erase(it);  // a closed notification sends nothing more; its token goes with it
          break;
      }
    }
    if (signal.kind == ServiceSignal::Kind::Action) {
      if (signal.action == fd::kDefaultAction) toast->raise_activated(activation);
    } else {
      toast->raise_dismissed(
          ToastDismissedEventArgs(fd::dismissal_from_closed_reason(signal.reason)));
    }
  }

  std::mutex mutex_;  // connection_, filter_id_, body_markup_, shown_
  ConnectionPtr connection_;
  guint filter_id_ = 0;
  std::optional<bool> body_markup_;
  std::map<std::uint32_t, ShownToast> shown_;

  std::mutex queue_mutex_;
  std::condition_variable queue_wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
};

class ServiceNotifier final : public ToastNotifier {
 public:
  ServiceNotifier(std::shared_ptr<ServiceCore> core, std::string app_name)
      : core_(std::move(core)), app_name_(std::move(app_name)) {}

  void show(const std::shared_ptr<ToastNotification>& toast, ShowDone done) override {
    if (!toast) return done(fw::make_error("No toast to show"));
    core_->show(app_name_, toast, std::move(done));
  }

 private:
  std::shared_ptr<ServiceCore> core_;
  std::string app_name_;
};

class ServiceToastManager final : public ToastNotificationManager {
 public:
  ServiceToastManager() : core_(std::make_shared<ServiceCore>()) {
    thread_ = std::thread([core = core_] { core->run(); });
  }

  ~ServiceToastManager() override {
    core_->stop();
    // The last reference to the application may go inside a toast handler
    // or a show's outcome, on the manager's thread itself; that thread then
    // ends on its own.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  fw::Result<std::unique_ptr<ToastNotifier>> create_toast_notifier_with_id(
      std::string_view app_user_model_id) override {
    std::string app_name =
        registered_display_name(app_user_model_id).value_or(std::string(app_user_model_id));
    return std::unique_ptr<ToastNotifier>(
        std::make_unique<ServiceNotifier>(core_, std::move(app_name)));
  }

 private:
  std::shared_ptr<ServiceCore> core_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<ToastNotificationManager> make_toast_notification_manager() {
  return std::make_unique<ServiceToastManager>();
}

}  // namespace platform
