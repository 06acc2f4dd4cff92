/*
 * Finds and stores the master key through libsecret's asynchronous calls, each turned into a
 * blocking one by running a private main context until its callback arrives. Opening a session
 * goes from the session bus, to a check that the service's name has an owner, to a libsecret
 * service object, all under one cancelling timer. Finding and storing then reuse that object and
 * context without the timer, because an unlock prompt may take long. The context is the thread's
 * default while the session lives, so a session must be used and destroyed on the thread that
 * opened it.
 */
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

// With SECRET_SCHEMA_NONE the schema's name takes part in matching, so an item with the same
// attribute under another schema is not found. The entry with a null name ends the attribute list.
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

// The opening deadline acts by cancelling, so a cancelled call is reported as a timeout, like one
// that GIO or D-Bus timed out itself.
fw::Error glib_error(const GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) {
    return fw::make_error(os_error_text(ERROR_TIMEOUT));
  }
  return fw::make_error(error != nullptr ? error->message : "Secret Service failed");
}

// Search and store both take their attributes from here; if they differed, a stored key would not
// be found again. The caller owns the table.
GHashTable* master_key_attributes() {
  return secret_attributes_build(&kMasterKeySchema, kMasterKeyAttribute, kMasterKeyAttributeValue,
                                 nullptr);
}

}  // namespace

const SecretSchema* master_key_schema() { return &kMasterKeySchema; }

// A private main context for the asynchronous calls, made the thread's default
// while the session lives.
struct SecretServiceSession::Loop {
  GMainContext* context = g_main_context_new();

  // GIO delivers a callback to the context that was the thread's default when the call started.
  // Without this push the callbacks would go elsewhere and wait would not see them.
  Loop() { g_main_context_push_thread_default(context); }
  ~Loop() {
    // Let late callbacks of finished calls run before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // The result is only lent for the length of the callback, hence the extra reference. It passes
  // through wait to the caller, whose g_autoptr releases it.
  static void on_ready(GObject*, GAsyncResult* result, gpointer slot) {
    *static_cast<GAsyncResult**>(slot) = G_ASYNC_RESULT(g_object_ref(result));
  }

  // Runs the context until the call started with (on_ready, &slot) finishes.
  GAsyncResult* wait(GAsyncResult*& slot) {
    while (slot == nullptr) g_main_context_iteration(context, TRUE);
    return slot;
  }
};

// Cancels the calls given its cancellable once `timeout` has passed.
class SecretServiceDeadline {
 public:
  SecretServiceDeadline(GMainContext* context, std::chrono::milliseconds timeout)
      : cancellable_(g_cancellable_new()),
        timer_(g_timeout_source_new(static_cast<guint>(timeout.count()))) {
    // The timer sits on the context that wait iterates, so it fires during a wait and makes the
    // pending call finish with a cancelled error.
    g_source_set_callback(
        timer_,
        [](gpointer cancellable) -> gboolean {
          g_cancellable_cancel(G_CANCELLABLE(cancellable));
          return G_SOURCE_REMOVE;
        },
        cancellable_, nullptr);
    g_source_attach(timer_, context);
  }
  ~SecretServiceDeadline() {
    // The callback holds the cancellable as a bare pointer, so the timer must be destroyed before
    // the reference is dropped.
    g_source_destroy(timer_);
    g_source_unref(timer_);
    g_object_unref(cancellable_);
  }
  SecretServiceDeadline(const SecretServiceDeadline&) = delete;
  SecretServiceDeadline& operator=(const SecretServiceDeadline&) = delete;
  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  GSource* timer_;
};

SecretServiceSession::SecretServiceSession(std::unique_ptr<Loop> loop) : loop_(std::move(loop)) {}

SecretServiceSession::~SecretServiceSession() {
  // This body runs before loop_ is destroyed, so the service is released while its context still
  // exists.
  if (service_ != nullptr) g_object_unref(service_);
}

fw::Result<std::unique_ptr<SecretServiceSession>> SecretServiceSession::open(
    std::chrono::milliseconds deadline) {
  using Opened = std::unique_ptr<SecretServiceSession>;
  // Created before the deadline, so that on an early return the timer is removed first and the
  // context after it.
  auto loop = std::make_unique<Loop>();
  // Nothing here waits for a person, so the whole opening has one deadline.
  SecretServiceDeadline opening(loop->context, deadline);

  GAsyncResult* bus_result = nullptr;
  g_bus_get(G_BUS_TYPE_SESSION, opening.cancellable(), &Loop::on_ready, &bus_result);
  g_autoptr(GAsyncResult) bus_done = loop->wait(bus_result);
  g_autoptr(GError) bus_error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_finish(bus_done, &bus_error);
  if (bus == nullptr) {
    // Running out of time is an error, while any other failure to reach the bus means there is no
    // service to ask.
    if (g_error_matches(bus_error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return glib_error(bus_error);
    return Opened();  // no session bus: no Secret Service either
  }

  // Asking the bus first keeps a session without a keyring from activating one.
  GAsyncResult* owner_result = nullptr;
  // The cancellable still counts from the start of the opening: with a deadline of 2000 ms and
  // 1500 ms spent reaching the bus, this call has about 500 ms left, whatever its own timeout
  // says.
  g_dbus_connection_call(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(deadline.count()), opening.cancellable(), &Loop::on_ready, &owner_result);
  g_autoptr(GAsyncResult) owner_done = loop->wait(owner_result);
  g_autoptr(GError) owner_error = nullptr;
  g_autoptr(GVariant) owner_reply = g_dbus_connection_call_finish(bus, owner_done, &owner_error);
  if (owner_reply == nullptr) return glib_error(owner_error);
  gboolean has_owner = FALSE;
  g_variant_get(owner_reply, "(b)", &has_owner);
  if (!has_owner) return Opened();

  // A service object of our own, not libsecret's shared one, so that nothing
  // (an old session with a restarted daemon, say) outlives this call.
  GAsyncResult* open_result = nullptr;
  secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                      opening.cancellable(), &Loop::on_ready, &open_result);
  g_autoptr(GAsyncResult) open_done = loop->wait(open_result);
  g_autoptr(GError) open_error = nullptr;
  SecretService* service = secret_service_open_finish(open_done, &open_error);
  if (service == nullptr) return glib_error(open_error);
  // Later calls may open an unlock prompt, which takes as long as the person
  // needs; each call to the service itself still has to be answered in time.
  g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service), static_cast<gint>(deadline.count()));

  // Moving the loop into the session keeps the context alive and default for later calls; the
  // opening timer ends with this function. The session also takes over the reference to the
  // service.
  Opened session(new SecretServiceSession(std::move(loop)));
  session->service_ = service;
  return session;
}

fw::Result<std::optional<SecureKey>> SecretServiceSession::find_master_key() {
  g_autoptr(GHashTable) attributes = master_key_attributes();
  GAsyncResult* search_result = nullptr;
  // No cancellable is given, so a prompt can stay open past the deadline.
  secret_service_search(service_, &kMasterKeySchema, attributes,
                        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                       SECRET_SEARCH_LOAD_SECRETS),
                        nullptr, &Loop::on_ready, &search_result);
  g_autoptr(GAsyncResult) search_done = loop_->wait(search_result);
  g_autoptr(GError) error = nullptr;
  GList* items = secret_service_search_finish(service_, search_done, &error);
  // A null list is also what an empty search returns, so the error has to be looked at first.
  if (error != nullptr) return glib_error(error);
  if (items == nullptr) return std::optional<SecureKey>();

  // The first match is used. The value comes with its own reference and outlives the items freed
  // next.
  SecretValue* value = secret_item_get_secret(SECRET_ITEM(items->data));
  g_list_free_full(items, g_object_unref);
  // Present but still locked: the user refused or ignored the unlock prompt.
  if (value == nullptr) return fw::make_error(os_error_text(ERROR_ACCESS_DENIED));

  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<SecureKey> key;
  // The copy below takes a fixed 32 bytes, so a secret of any other length, 31 for example, leaves
  // the key empty and is refused after the value is released.
  if (length == SecureKey::kSize) key = SecureKey::allocate();
  if (key) std::memcpy(key->data(), bytes, SecureKey::kSize);
  secret_value_unref(value);
  if (!key) return fw::make_error(os_error_text(ERROR_INVALID_DATA));
  return key;
}

fw::Result<void> SecretServiceSession::store_master_key(const SecureKey& key) {
  g_autoptr(GHashTable) attributes = master_key_attributes();
  // The bytes are copied into the secret value, which leaves the caller's key untouched.
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(key.data()),
                                        static_cast<gssize>(key.size()), kBinaryContentType);
  GAsyncResult* store_result = nullptr;
  // An item in the default collection with the same attributes is updated, so storing again does
  // not add a second one. As with the search, a prompt may hold this up beyond the deadline.
  secret_service_store(service_, &kMasterKeySchema, attributes, SECRET_COLLECTION_DEFAULT,
                       kMasterKeyLabel, value, nullptr, &Loop::on_ready, &store_result);
  secret_value_unref(value);
  g_autoptr(GAsyncResult) store_done = loop_->wait(store_result);
  g_autoptr(GError) error = nullptr;
  if (!secret_service_store_finish(service_, store_done, &error)) return glib_error(error);
  return {};
}

}  // namespace platform::detail
