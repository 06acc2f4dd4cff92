#include "platform/linux/data_protection_secret_service.h"

#include <gio/gio.h>

#include <cstring>
#include <string>

#include "platform/os_error.h"

namespace platform::detail {
namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
constexpr const char* kMasterKeyLabel = "Talvexia data protection key";
constexpr const char* kBinaryContentType = "application/octet-stream";

const SecretSchema kMasterKeySchema = {"ai.talvexia.windows.DataProtection",
                                       SECRET_SCHEMA_NONE,
                                       {{kMasterKeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};

fw::Error glib_error(const GError* error) {
  if (error != nullptr && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
    return fw::make_error(os_error_text(ERROR_TIMEOUT));
  }
  return fw::make_error(error != nullptr ? error->message : "Secret Service failed");
}

GHashTable* master_key_attributes() {
  return secret_attributes_build(&kMasterKeySchema, kMasterKeyAttribute, kMasterKeyAttributeValue,
                                 nullptr);
}

}  // namespace

const SecretSchema* master_key_schema() { return &kMasterKeySchema; }

// A private main context for the asynchronous calls, made the thread's default
// while the session lives, and a cancellable that fires at the deadline.
struct SecretServiceSession::Loop {
  GMainContext* context = g_main_context_new();
  GCancellable* cancellable = g_cancellable_new();
  GSource* deadline = nullptr;

  explicit Loop(std::chrono::milliseconds timeout) {
    g_main_context_push_thread_default(context);
    deadline = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(
        deadline,
        [](gpointer cancellable) -> gboolean {
          g_cancellable_cancel(G_CANCELLABLE(cancellable));
          return G_SOURCE_REMOVE;
        },
        cancellable, nullptr);
    g_source_attach(deadline, context);
  }
  ~Loop() {
    // Let late callbacks of finished calls run before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(cancellable);
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  static void on_ready(GObject*, GAsyncResult* result, gpointer slot) {
    *static_cast<GAsyncResult**>(slot) = G_ASYNC_RESULT(g_object_ref(result));
  }

  // Runs the context until the call started with (on_ready, &slot) finishes.
  // Every call ends, by the deadline's cancellation at the latest.
  GAsyncResult* wait(GAsyncResult*& slot) {
    while (slot == nullptr) g_main_context_iteration(context, TRUE);
    return slot;
  }
};

SecretServiceSession::SecretServiceSession(std::unique_ptr<Loop> loop) : loop_(std::move(loop)) {}

SecretServiceSession::~SecretServiceSession() {
  if (service_ != nullptr) g_object_unref(service_);
}

std::unique_ptr<SecretServiceSession> SecretServiceSession::open(
    std::chrono::milliseconds deadline) {
  auto loop = std::make_unique<Loop>(deadline);

  GAsyncResult* bus_result = nullptr;
  g_bus_get(G_BUS_TYPE_SESSION, loop->cancellable, &Loop::on_ready, &bus_result);
  g_autoptr(GAsyncResult) bus_done = loop->wait(bus_result);
  g_autoptr(GDBusConnection) bus = g_bus_get_finish(bus_done, nullptr);
  if (bus == nullptr) return nullptr;

  // Asking the bus first keeps a session without a keyring from activating one.
  GAsyncResult* owner_result = nullptr;
  g_dbus_connection_call(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(deadline.count()), loop->cancellable, &Loop::on_ready, &owner_result);
  g_autoptr(GAsyncResult) owner_done = loop->wait(owner_result);
  g_autoptr(GVariant) owner_reply = g_dbus_connection_call_finish(bus, owner_done, nullptr);
  if (owner_reply == nullptr) return nullptr;
  gboolean has_owner = FALSE;
  g_variant_get(owner_reply, "(b)", &has_owner);
  if (!has_owner) return nullptr;

  // A service object of our own, not libsecret's shared one, so that nothing
  // (an old session with a restarted daemon, say) outlives this call.
  GAsyncResult* open_result = nullptr;
  secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, loop->cancellable,
                      &Loop::on_ready, &open_result);
  g_autoptr(GAsyncResult) open_done = loop->wait(open_result);
  SecretService* service = secret_service_open_finish(open_done, nullptr);
  if (service == nullptr) return nullptr;

  std::unique_ptr<SecretServiceSession> session(new SecretServiceSession(std::move(loop)));
  session->service_ = service;
  return session;
}

fw::Result<std::optional<SecureKey>> SecretServiceSession::find_master_key() {
  g_autoptr(GHashTable) attributes = master_key_attributes();
  GAsyncResult* search_result = nullptr;
  secret_service_search(service_, &kMasterKeySchema, attributes,
                        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                       SECRET_SEARCH_LOAD_SECRETS),
                        loop_->cancellable, &Loop::on_ready, &search_result);
  g_autoptr(GAsyncResult) search_done = loop_->wait(search_result);
  g_autoptr(GError) error = nullptr;
  GList* items = secret_service_search_finish(service_, search_done, &error);
  if (error != nullptr) return glib_error(error);
  if (items == nullptr) return std::optional<SecureKey>();

  SecretValue* value = secret_item_get_secret(SECRET_ITEM(items->data));
  g_list_free_full(items, g_object_unref);
  // Present but still locked: the user refused or ignored the unlock prompt.
  if (value == nullptr) return fw::make_error(os_error_text(ERROR_ACCESS_DENIED));

  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<SecureKey> key;
  if (length == SecureKey::kSize) key = SecureKey::allocate();
  if (key) std::memcpy(key->data(), bytes, SecureKey::kSize);
  secret_value_unref(value);
  if (!key) return fw::make_error(os_error_text(ERROR_INVALID_DATA));
  return key;
}

fw::Result<void> SecretServiceSession::store_master_key(const SecureKey& key) {
  g_autoptr(GHashTable) attributes = master_key_attributes();
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(key.data()),
                                        static_cast<gssize>(key.size()), kBinaryContentType);
  GAsyncResult* store_result = nullptr;
  secret_service_store(service_, &kMasterKeySchema, attributes, SECRET_COLLECTION_DEFAULT,
                       kMasterKeyLabel, value, loop_->cancellable, &Loop::on_ready, &store_result);
  secret_value_unref(value);
  g_autoptr(GAsyncResult) store_done = loop_->wait(store_result);
  g_autoptr(GError) error = nullptr;
  if (!secret_service_store_finish(service_, store_done, &error)) return glib_error(error);
  return {};
}

}  // namespace platform::detail
