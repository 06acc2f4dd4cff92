#include "bus_fixtures.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tray_tests {
namespace {

// Long enough for a loaded machine to start a GTK + WebKit program; only a
// hung peer ever reaches it.
constexpr guint kGuardSeconds = 30;

// GDBus checks incoming calls against this description before the handlers run. Both methods take
// one string, which lets on_method_call unpack its argument before it looks at the method name.
// All properties are read-only, so the vtable needs no setter.
constexpr const char kWatcherXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

std::string take_error(GError* error) { return fw::glib::take_message(error); }

// Result slot shared by call_method and its callback. Once done is true, either value is set or
// error holds the text.
struct PendingCall {
  bool done = false;
  VariantPtr value;
  std::string error;
};

// Takes over the heap-allocated shared_ptr passed as user data and drops that reference on return.
// If the caller has already given up waiting, this is the last reference and the state is freed
// here.
void on_call_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<PendingCall>> pending(static_cast<std::shared_ptr<PendingCall>*>(data));
  GError* error = nullptr;
  GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (value) {
    (*pending)->value.reset(value);
  } else {
    (*pending)->error = take_error(error);
  }
  (*pending)->done = true;
}

// Asks the bus for a name and throws unless this connection becomes its owner at once. Flag 4
// means do not queue, and outcome 1 means primary owner. If another connection already holds the
// name, the outcome is 3 and the call throws instead of leaving us waiting in line.
void request_name(GDBusConnection* bus, const char* name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) throw std::runtime_error("cannot own " + std::string(name) + ": " + take_error(error));
  guint32 outcome = 0;
  g_variant_get(reply, "(u)", &outcome);
  g_variant_unref(reply);
  if (outcome != 1) throw std::runtime_error("cannot own " + std::string(name));
}

}  // namespace

// Checks the condition before each blocking turn, so a condition that already holds returns
// without dispatching anything. The condition runs many times and must have no side effects.
bool spin_until(const std::function<bool()>& done) {
  GMainContext* context = g_main_context_ref_thread_default();
  bool expired = false;
  GSource* guard = g_timeout_source_new_seconds(kGuardSeconds);
  g_source_set_callback(
      guard,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  // The guard must sit on the same context that is being turned: the iteration blocks, and with no
  // other event only this timer can wake it.
  g_source_attach(guard, context);
  while (!done() && !expired) g_main_context_iteration(context, TRUE);
  // The guard's callback writes to a local variable, so it must be gone before this function
  // returns. Destroying a source that has already fired does no harm.
  g_source_destroy(guard);
  g_source_unref(guard);
  g_main_context_unref(context);
  // Asks once more rather than returning !expired, so a condition met in the same turn as the
  // guard still counts as success.
  return done();
}

// Thread-default contexts form a stack per thread, so nested objects must be destroyed in reverse
// order, on the thread that made them.
ScopedMainContext::ScopedMainContext() : context_(g_main_context_new()) {
  g_main_context_push_thread_default(context_);
}

ScopedMainContext::~ScopedMainContext() {
  // Let cancelled calls and closed connections finish their callbacks here.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

PrivateBus::PrivateBus() {
  GError* error = nullptr;
  gchar* made = g_dir_make_tmp("talvexia-bus-XXXXXX", &error);
  if (!made) throw std::runtime_error("cannot make the bus folder: " + take_error(error));
  folder_ = made;
  g_free(made);

  // No service files: nothing on this bus is started on demand.
  const auto config = folder_ / "bus.conf";
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk before the daemon reads it.
  std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << (folder_ / "socket").string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  const std::string config_arg = "--config-file=" + config.string();
  // With --nofork the daemon stays the very process GSubprocess started, so the later signal and
  // wait reach it and not a short-lived parent. Descriptor 1 is the stdout pipe read below.
  daemon_.reset(g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                               G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                 &error, "dbus-daemon", config_arg.c_str(),
                                 "--nofork", "--print-address=1", nullptr));
  if (!daemon_) throw std::runtime_error("cannot start dbus-daemon: " + take_error(error));
  // The daemon prints its address once it listens.
  ObjectPtr<GDataInputStream> out(g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
  gchar* line = g_data_input_stream_read_line(out.get(), nullptr, nullptr, &error);
  // A destructor does not run for an object whose constructor throws, so this path ends the daemon
  // and removes the folder itself.
  if (!line) {
    g_subprocess_send_signal(daemon_.get(), SIGTERM);
    g_subprocess_wait(daemon_.get(), nullptr, nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw std::runtime_error("dbus-daemon printed no address: " + take_error(error));
  }
  address_ = line;
  g_free(line);
}

PrivateBus::~PrivateBus() {
  if (daemon_) {
    // Wait after the signal, so the daemon has ended before the folder holding its socket is
    // removed. The error_code overload keeps a failed removal from throwing out of the destructor.
    g_subprocess_send_signal(daemon_.get(), SIGTERM);
    g_subprocess_wait(daemon_.get(), nullptr, nullptr);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// Each call makes a separate peer with its own unique name, unlike the shared connection of
// g_bus_get. The message-bus flag makes GDBus send the Hello that obtains that name.
ObjectPtr<GDBusConnection> PrivateBus::connect() const {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) throw std::runtime_error("cannot connect to the test bus: " + take_error(error));
  return ObjectPtr<GDBusConnection>(bus);
}

// Asynchronous on purpose: the called object may live on this same thread and context, where a
// blocking call would keep it from ever answering. A floating parameters variant is consumed by
// the call.
MethodReply call_method(GDBusConnection* bus, const std::string& destination, const std::string& path,
                        const std::string& interface, const std::string& method, GVariant* parameters) {
  auto pending = std::make_shared<PendingCall>();
  g_dbus_connection_call(bus, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &on_call_done,
                         new std::shared_ptr<PendingCall>(pending));
  // When the guard expires the call is still outstanding. The callback's own shared_ptr keeps the
  // slot valid if the reply comes later.
  if (!spin_until([&] { return pending->done; })) return {nullptr, "no reply to " + method};
  return {std::move(pending->value), pending->error};
}

VariantPtr get_property(GDBusConnection* bus, const std::string& destination, const std::string& path,
                        const std::string& interface, const std::string& name) {
  auto reply = call_method(bus, destination, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", interface.c_str(), name.c_str()));
  if (!reply) return nullptr;
  GVariant* boxed = nullptr;
  // Unpacking "(v)" yields a new reference to the inner value, so it outlives the reply tuple.
  g_variant_get(reply.value.get(), "(v)", &boxed);
  return VariantPtr(boxed);
}

// There is no handler for a vanished name, so a name without an owner just keeps the wait going.
// The result is empty if the guard expires first.
std::optional<std::string> wait_for_name_owner(GDBusConnection* bus, const std::string& name) {
  std::optional<std::string> owner;
  guint watch = g_bus_watch_name_on_connection(
      bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* name_owner, gpointer found) {
        *static_cast<std::optional<std::string>*>(found) = name_owner;
      },
      nullptr, &owner, nullptr);
  spin_until([&] { return owner.has_value(); });
  // The watch holds a pointer to the local owner, so it has to end before the return.
  g_bus_unwatch_name(watch);
  return owner;
}

FakeWatcher::FakeWatcher(const PrivateBus& bus) : bus_(bus.connect()) {
  GError* error = nullptr;
  node_.reset(g_dbus_node_info_new_for_xml(kWatcherXml, &error));
  if (!node_) throw std::runtime_error("watcher interface: " + take_error(error));
  static const GDBusInterfaceVTable vtable = {&FakeWatcher::on_method_call, &FakeWatcher::on_get_property, nullptr,
                                              {}};
  object_id_ = g_dbus_connection_register_object(bus_.get(), "/StatusNotifierWatcher", node_->interfaces[0], &vtable,
                                                 this, nullptr, &error);
  if (!object_id_) throw std::runtime_error("cannot export the watcher: " + take_error(error));
  // The name comes last: a program that sees it appear may register at once and must find the
  // object already exported.
  request_name(bus_.get(), "org.kde.StatusNotifierWatcher");
}

FakeWatcher::~FakeWatcher() {
  // The handlers hold a raw pointer to this watcher, so the object is withdrawn before anything
  // else goes.
  if (object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
  // Replies already given still reach the item before the name goes.
  g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
}

// Counts from construction, not from this call: after one registration, waiting for the next one
// takes a count of 2.
bool FakeWatcher::wait_for_registrations(std::size_t count) {
  return spin_until([&] { return registrations_.size() >= count; });
}

// Every call gets an empty reply, which also uses up the invocation. Host registrations are
// accepted but not recorded. Repeated items are kept, so the same service registered twice gives
// two entries.
void FakeWatcher::on_method_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                                 const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                 gpointer self) {
  auto* watcher = static_cast<FakeWatcher*>(self);
  const gchar* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    // service points into parameters, so it is copied into the record here. sender is the caller's
    // unique name as set by the bus.
    watcher->registrations_.push_back({service, sender});
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeWatcher::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                       GError**, gpointer self) {
  const std::string_view n = name;
  if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (n == "ProtocolVersion") return g_variant_new_int32(0);
  // The one declared property left is the item list. The explicit "as" type makes it a valid empty
  // array before anything has registered.
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& r : static_cast<FakeWatcher*>(self)->registrations_) {
    g_variant_builder_add(&items, "s", r.service.c_str());
  }
  return g_variant_builder_end(&items);
}

// Keeps a bare pointer to the connection, which must outlive the counter. The count grows only
// while the context is turned, so wait with spin_until before comparing it.
SignalCounter::SignalCounter(GDBusConnection* bus, const std::string& sender, const std::string& path,
                             const std::string& interface, const std::string& signal)
    : bus_(bus) {
  id_ = g_dbus_connection_signal_subscribe(
      bus, sender.c_str(), interface.c_str(), signal.c_str(), path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
        ++static_cast<SignalCounter*>(self)->count_;
      },
      this, nullptr);
  // The match rule goes to the bus asynchronously; a call answered after it
  // proves the bus has it, so no signal sent from now on can be missed.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

SignalCounter::~SignalCounter() { g_dbus_connection_signal_unsubscribe(bus_, id_); }

ChildProgram::ChildProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  GError* error = nullptr;
  gchar* made = nullptr;
  // Only the unique, empty file is wanted here; the launcher opens it again by path. With a file
  // instead of a pipe, a child that prints a lot cannot block on a full buffer.
  int fd = g_file_open_tmp("talvexia-child-XXXXXX.log", &made, &error);
  if (fd < 0) throw std::runtime_error("cannot make the child's log: " + take_error(error));
  close(fd);
  log_ = made;
  g_free(made);

  ObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE));
  g_subprocess_launcher_set_stdout_file_path(launcher.get(), log_.c_str());
  for (const auto& [key, value] : env) g_subprocess_launcher_setenv(launcher.get(), key.c_str(), value.c_str(), TRUE);
  // The pointers borrow from argv, which outlives the spawn, and the list must end in null.
  std::vector<const gchar*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  process_.reset(g_subprocess_launcher_spawnv(launcher.get(), args.data(), &error));
  if (!process_) throw std::runtime_error("cannot start " + argv.at(0) + ": " + take_error(error));
}

ChildProgram::~ChildProgram() {
  // exited_ is set only by wait_for_exit. A child that ended unnoticed still comes through here,
  // where the signal does nothing and the wait returns at once.
  if (process_ && !exited_) {
    g_subprocess_send_signal(process_.get(), SIGTERM);
    g_subprocess_wait(process_.get(), nullptr, nullptr);
  }
  std::error_code ignored;
  std::filesystem::remove(log_, ignored);
}

std::optional<int> ChildProgram::wait_for_exit() {
  if (!exited_) {
    // The flag is shared with the callback because the guard may expire first and leave the wait
    // outstanding.
    auto done = std::make_shared<bool>(false);
    g_subprocess_wait_async(
        process_.get(), nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
          std::unique_ptr<std::shared_ptr<bool>> flag(static_cast<std::shared_ptr<bool>*>(data));
          **flag = true;
        },
        new std::shared_ptr<bool>(done));
    // exited_ stays false here, so the destructor still ends the child.
    if (!spin_until([&] { return *done; })) return std::nullopt;
    exited_ = true;
  }
  // The exit status may be read only after a normal exit; a child ended by a signal gives an empty
  // result.
  if (!g_subprocess_get_if_exited(process_.get())) return std::nullopt;
  return g_subprocess_get_exit_status(process_.get());
}

// GSubprocess has no identifier once the process has ended, and the result is then an empty
// string.
std::string ChildProgram::pid() const {
  const gchar* id = g_subprocess_get_identifier(process_.get());
  return id ? id : "";
}

// Reads the file afresh each time, so a running child shows what it has written so far.
std::string ChildProgram::output() const {
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tray_tests
