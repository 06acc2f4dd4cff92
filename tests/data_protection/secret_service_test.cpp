// Data protection with the Secret Service: a real gnome-keyring-daemon on a
// private session bus of our own (no service activation, so nothing else
// starts on it), and a fake owner of the name that never answers.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "credentials/test_home.h"
#include "platform/data_protection.h"
#include "platform/linux/data_protection_secret_service.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using talvexia::testing::permission_bits;
using talvexia::testing::read_text;
using TemporaryFolder = testing_support::TempFolder;
using talvexia::testing::write_text;

using Bytes = std::vector<std::uint8_t>;
// The one text expected when a blob cannot be opened, whether its key was replaced, deleted,
// locked away or held by a service that is silent or gone. Saving is different: there the tests
// expect separate texts for a timeout and a refusal.
constexpr const char* kInvalidData = "The data is invalid. (os error 13)";

// Copies the characters without a terminating zero, so "token" becomes five bytes.
Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Walks PATH by hand, because Child uses execve, which does no PATH search and needs a full path.
// With "/usr/bin:/bin" the first pass takes characters 0 to 7, the second starts at 9 and ends at
// 13, and start = 14 then ends the loop. Returns nullopt when no entry has an executable of that
// name.
std::optional<fs::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // `<=` rather than `<` lets an empty last entry, as in "/bin:", have its turn; it yields the
  // bare name, relative to the current directory.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// A child process that dies with the test process. Its stdin and stdout are
// pipes; stderr goes to `log_file`.
class Child {
 public:
  // If fork fails, pid_ is -1 and started() is false. A failed exec is not seen here: the child
  // exits with 127 while started() is still true, so callers notice it by an empty read_line() or
  // by a bus name that never appears.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const fs::path& log_file) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    // The pointer arrays and the log path are built before the fork, since allocating memory in
    // the child could deadlock on a lock that another thread held at that moment. The pointers
    // borrow from argv and env, which outlive the execve call.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string log = log_file.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      // O_APPEND lets both daemons, and a restarted keyring, share one log without overwriting
      // each other's lines. If the open fails, the child keeps the stderr of the test.
      int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (err >= 0) ::dup2(err, STDERR_FILENO);
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps just its own ends. Had it kept the child's end of stdout open, read_line()
    // would never see end of file after the child exits.
    stdin_ = in[1];
    stdout_ = out[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The child is stopped and reaped before the pipes close, so it cannot run into a broken pipe
  // while it is still shutting down.
  ~Child() {
    stop();
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
  }
  bool started() const { return pid_ > 0; }
  // Closing is part of the message: a reader that waits for end of file goes on only then. stdin_
  // becomes -1 so that the destructor does not close the descriptor a second time. Call it once at
  // most.
  void write_and_close_stdin(const std::string& text) {
    if (::write(stdin_, text.data(), text.size()) < 0) ADD_FAILURE() << "write to child failed";
    ::close(std::exchange(stdin_, -1));
  }
  // Reads one byte at a time so that nothing after the newline is consumed. End of file or a read
  // error also ends the line, so a child that exits without printing gives "".
  std::string read_line() {
    std::string line;
    char c;
    while (::read(stdout_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  // May be called repeatedly: pid_ is reset after the first stop. The guard matters, because
  // kill() with -1 would signal every process this user may signal. waitpid blocks until the child
  // has exited and leaves no zombie.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

// Asks the bus itself, so it needs no reply from the owner of the name. A call that fails or takes
// more than 2000 ms counts as "no owner".
bool name_has_owner(GDBusConnection* bus, const char* name) {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      nullptr);
  // Must be a gboolean and not a bool: g_variant_get writes a whole int for "b".
  gboolean owned = FALSE;
  if (reply != nullptr) g_variant_get(reply, "(b)", &owned);
  return owned;
}

// Polls for a state the daemons reach on their own; the limit is generous and
// only bounds a broken start, it is not what the tests measure.
template <class Condition>
bool eventually(Condition condition) {
  // 500 rounds of 20 ms give about ten seconds, plus the time the condition itself takes. The
  // condition is tried before the first sleep, so a state already reached costs no wait.
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The private bus, the keyring daemon on it, and the process's session bus
// connection pointed at it (kept open, and told not to end the process when the
// bus goes away at the end).
struct SecretServiceWorld {
  // Declared first and therefore destroyed last, after the destructor body has stopped the daemons
  // whose sockets, log and keyring files live in it.
  TemporaryFolder folder;
  // The address as printed by the daemon. The keyring's environment and the fake services' own
  // connections use it too.
  std::string bus_address;
  std::unique_ptr<Child> bus_daemon;
  std::unique_ptr<Child> keyring;
  // Holds one reference to GLib's shared session bus connection, given up in the destructor.
  GDBusConnection* bus = nullptr;
  // Must be set before start(), which goes on to launch this program.
  fs::path keyring_program;
  testing_support::ScopedEnvironment environment;

  fs::path log_file() const { return folder.path() / "daemons.log"; }

  // Returns "" on success and otherwise a reason, which SetUpTestSuite turns into the skip
  // message. The order is fixed: the bus must print its address before the environment, the
  // connection and the keyring can use it.
  std::string start(const fs::path& dbus_daemon) {
    const fs::path config = folder.path() / "bus.conf";
    write_text(config,
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path=" +
                   (folder.path() / "bus").string() +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
    bus_daemon = std::make_unique<Child>(
        std::vector<std::string>{dbus_daemon.string(), "--config-file=" + config.string(),
                                 "--nofork", "--nopidfile", "--print-address=1"},
        std::vector<std::string>{"PATH=/usr/bin:/bin"}, log_file());
    if (!bus_daemon->started()) return "dbus-daemon could not be started";
    // Blocks until the daemon has printed its address, which also means that it is ready for
    // connections. An empty line means it exited first, and then the log tells why.
    bus_address = bus_daemon->read_line();
    if (bus_address.empty()) return "dbus-daemon printed no address: " + read_text(log_file());

    // Must come before g_bus_get_sync: GLib reads this variable when it first makes the shared
    // session connection, and later callers in the process get that same connection.
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus_address);
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return "could not connect to the private bus";
    // GLib's default for the shared session connection is to end the process when the bus closes,
    // which would kill the test run as soon as the bus daemon is stopped.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return start_keyring();
  }

  // Serves both the first start and each restart after stop_keyring(). The data folder and the
  // password stay the same, so a restarted daemon unlocks the same "login" keyring and finds the
  // keys stored before. Returns "" or a reason, as start() does.
  std::string start_keyring() {
    fs::create_directories(folder.path() / "run");
    // A runtime directory must be accessible to its owner alone, whatever the umask of the test
    // run.
    fs::permissions(folder.path() / "run", fs::perms::owner_all);
    keyring = std::make_unique<Child>(
        std::vector<std::string>{keyring_program.string(), "--foreground", "--components=secrets",
                                 "--unlock"},
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + (folder.path() / "home").string(),
                                 "XDG_DATA_HOME=" + (folder.path() / "keyring-data").string(),
                                 "XDG_CONFIG_HOME=" + (folder.path() / "config").string(),
                                 "XDG_RUNTIME_DIR=" + (folder.path() / "run").string(),
                                 "DBUS_SESSION_BUS_ADDRESS=" + bus_address},
        log_file());
    if (!keyring->started()) return "gnome-keyring-daemon could not be started";
    keyring->write_and_close_stdin("test keyring password");  // unlocks (creates) "login"
    // A running process is not enough: until it owns the name, a client finds no Secret Service at
    // all, and the code under test would turn to its key file.
    if (!eventually([this] { return name_has_owner(bus, "org.freedesktop.secrets"); })) {
      return "gnome-keyring-daemon did not take org.freedesktop.secrets: " + read_text(log_file());
    }
    return "";
  }

  // Does nothing if no keyring runs. Waiting for the bus to drop the name keeps the next step
  // honest: a fake service can take the name only once it is free, and the key file serves only
  // when the name has no owner.
  void stop_keyring() {
    if (!keyring) return;
    keyring->stop();
    keyring.reset();
    EXPECT_TRUE(eventually([this] { return !name_has_owner(bus, "org.freedesktop.secrets"); }));
  }

  // The keyring goes first, while its bus is still there. This process's connection then outlives
  // the bus, which is harmless because exit-on-close was turned off.
  ~SecretServiceWorld() {
    keyring.reset();
    bus_daemon.reset();
    if (bus != nullptr) g_object_unref(bus);
  }
};

// A connection of its own to the bus at `address`, dispatching in the
// thread's default main context.
GDBusConnection* connect_to_bus(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Whether `connection` became the owner of org.freedesktop.secrets.
bool take_secret_service_name(GDBusConnection* connection) {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  guint32 answer = 0;
  if (reply != nullptr) g_variant_get(reply, "(u)", &answer);
  return answer == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
}

// Owns org.freedesktop.secrets and never answers: its object's calls are
// queued for a main context that nobody runs.
class SilentSecretService {
 public:
  // The context is pushed before connecting and registering because GDBus delivers an object's
  // calls to the context that was the thread's default at registration. Nothing ever iterates this
  // one, so requests reach the service and wait there. GDBus does its input and output on a worker
  // thread, which is why the synchronous calls here still work.
  explicit SilentSecretService(const std::string& address) : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    connection_ = connect_to_bus(address);
    node_ = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Secret.Service'>"
        "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
        "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
        "<property name='Collections' type='ao' access='read'/></interface></node>",
        nullptr);
    // Registered so that the object has a method handler; since calls stay queued, its empty body
    // is not reached.
    static const GDBusInterfaceVTable kNeverAnswers = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation*, gpointer) {},
        nullptr,
        nullptr,
        {}};
    if (connection_ != nullptr && node_ != nullptr) {
      registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/secrets",
                                                        node_->interfaces[0], &kNeverAnswers,
                                                        nullptr, nullptr, nullptr);
      // Taken only after the object is registered, so a client that sees the name also finds the
      // object behind it.
      owns_name_ = take_secret_service_name(connection_);
    }
    // Restores the test thread's former default context, so that the client code called next on
    // this thread does not use the context that is never run.
    g_main_context_pop_thread_default(context_);
  }
  SilentSecretService(const SilentSecretService&) = delete;
  SilentSecretService& operator=(const SilentSecretService&) = delete;
  // Closing the connection makes the bus release the name, which lets the next test start the real
  // keyring.
  ~SilentSecretService() {
    if (connection_ != nullptr) {
      if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
    g_main_context_unref(context_);
  }
  bool owns_name() const { return owns_name_; }

 private:
  GMainContext* context_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
  bool owns_name_ = false;
};

// A Secret Service holding one locked master key whose unlock prompt the
// "person" answers after `answer_after`: by unlocking it, or by dismissing
// the prompt. It runs on a thread of its own with a main context of its own.
class PromptingSecretService {
 public:
  // Returns only when the service thread has tried to take the name, so owns_name() is final by
  // then and the test's first call cannot arrive too early. Callers must check owns_name(), as a
  // failed connection also ends the wait.
  PromptingSecretService(const std::string& address, std::string key,
                         std::chrono::milliseconds answer_after, bool dismiss)
      : key_(std::move(key)), answer_after_(answer_after), dismiss_(dismiss) {
    thread_ = std::thread([this, address] { serve(address); });
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
  }
  PromptingSecretService(const PromptingSecretService&) = delete;
  PromptingSecretService& operator=(const PromptingSecretService&) = delete;
  ~PromptingSecretService() {
    // The quit is posted to the service's context and runs on its thread. It therefore is not lost
    // if the thread has reported itself started but has not yet entered g_main_loop_run. The join
    // then keeps the members alive until the thread is done with them.
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }
  bool owns_name() const { return owns_name_; }
  // Tells whether the client really asked for the prompt, not merely for an unlock.
  bool prompted() const { return prompted_; }

 private:
  static constexpr const char* kItem = "/org/freedesktop/secrets/collection/login/1";
  static constexpr const char* kPrompt = "/org/freedesktop/secrets/prompt/1";
  static constexpr const char* kSession = "/org/freedesktop/secrets/session/1";

  // Body of the service thread. Context and loop are made here and the context is pushed before
  // connecting, so calls, property reads and the prompt timer are all handled on this one thread.
  // It sets up, reports itself started, runs until the destructor quits the loop and then cleans
  // up.
  void serve(const std::string& address) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    connection_ = connect_to_bus(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Secret.Service'>"
        "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
        "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
        "<method name='SearchItems'><arg type='a{ss}' direction='in'/>"
        "<arg type='ao' direction='out'/><arg type='ao' direction='out'/></method>"
        "<method name='Unlock'><arg type='ao' direction='in'/><arg type='ao' direction='out'/>"
        "<arg type='o' direction='out'/></method>"
        "<method name='GetSecrets'><arg type='ao' direction='in'/><arg type='o' direction='in'/>"
        "<arg type='a{o(oayays)}' direction='out'/></method>"
        "<property name='Collections' type='ao' access='read'/></interface>"
        "<interface name='org.freedesktop.Secret.Item'>"
        "<method name='GetSecret'><arg type='o' direction='in'/>"
        "<arg type='(oayays)' direction='out'/></method>"
        "<property name='Locked' type='b' access='read'/>"
        "<property name='Attributes' type='a{ss}' access='read'/>"
        "<property name='Label' type='s' access='read'/>"
        "<property name='Created' type='t' access='read'/>"
        "<property name='Modified' type='t' access='read'/></interface>"
        "<interface name='org.freedesktop.Secret.Prompt'>"
        "<method name='Prompt'><arg type='s' direction='in'/></method>"
        "<method name='Dismiss'/>"
        "<signal name='Completed'><arg type='b'/><arg type='v'/></signal></interface></node>",
        nullptr);
    // One table serves the service, item and prompt objects; the handlers tell requests apart by
    // method or property name, not by object path.
    static const GDBusInterfaceVTable kCalls = {&PromptingSecretService::on_call,
                                                &PromptingSecretService::on_property, nullptr, {}};
    if (connection_ != nullptr && node != nullptr) {
      // All three objects are registered before the name is taken, so no client can find the name
      // with some of them absent.
      g_dbus_connection_register_object(connection_, "/org/freedesktop/secrets", node->interfaces[0],
                                        &kCalls, this, nullptr, nullptr);
      g_dbus_connection_register_object(connection_, kItem, node->interfaces[1], &kCalls, this,
                                        nullptr, nullptr);
      g_dbus_connection_register_object(connection_, kPrompt, node->interfaces[2], &kCalls, this,
                                        nullptr, nullptr);
      owns_name_ = take_secret_service_name(connection_);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set even if the connection or the registration failed, since the constructor would
      // otherwise wait forever. Setting it under the mutex also makes context_, loop_ and
      // owns_name_ visible to the constructing thread.
      started_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Builds a secret as (session, parameters, value, content type). The parameters have length 0
  // because a "plain" session has no cipher to describe. The key is passed with its length, so
  // zero bytes in it would survive.
  GVariant* secret() const {
    return g_variant_new("(o@ay@ays)", kSession,
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, key_.data(), key_.size(), 1),
                         "application/octet-stream");
  }

  // The type is given outright, so an empty list still becomes a valid "ao" and not an array of
  // unknown type.
  static GVariant* paths(std::initializer_list<const char*> list) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
    for (const char* path : list) g_variant_builder_add(&builder, "o", path);
    return g_variant_builder_end(&builder);
  }

  // Runs on the service thread and answers each call exactly once, which a waiting D-Bus caller
  // depends on. The state it follows is locked_: searches, unlocks and GetSecrets answer
  // differently before and after the prompt is accepted.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                      gpointer self_pointer) {
    auto* self = static_cast<PromptingSecretService*>(self_pointer);
    const std::string_view name(method);
    if (name == "OpenSession") {
      const gchar* algorithm = nullptr;
      g_autoptr(GVariant) input = nullptr;
      g_variant_get(parameters, "(&sv)", &algorithm, &input);
      // libsecret first offers an encrypted session and falls back to "plain" when told
      // NotSupported. This particular error is what makes it try again, and it spares the fake a
      // key exchange.
      if (std::string_view(algorithm) != "plain") {
        g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.NotSupported",
                                                   "plain only");
        return;
      }
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(vo)", g_variant_new_string(""), kSession));
    } else if (name == "SearchItems") {
      // The reply lists unlocked items first and locked ones second. While locked it is ([],
      // [kItem]), afterwards ([kItem], []), so the client can tell that the key exists but needs
      // unlocking.
      const bool locked = self->locked_;
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(@ao@ao)", locked ? paths({}) : paths({kItem}),
                              locked ? paths({kItem}) : paths({})));
    } else if (name == "Unlock") {
      // While locked, nothing is unlocked yet and the client is handed a prompt path to call. Once
      // unlocked, the item comes back at once, and "/" is the protocol's way of saying that no
      // prompt is needed.
      g_dbus_method_invocation_return_value(
          call, self->locked_ ? g_variant_new("(@aoo)", paths({}), kPrompt)
                              : g_variant_new("(@aoo)", paths({kItem}), "/"));
    } else if (name == "Prompt") {
      self->prompted_ = true;
      // Replies at once, for the person's answer does not travel in this reply but in the later
      // Completed signal. The client is thus left waiting on the prompt rather than on a method
      // call.
      g_dbus_method_invocation_return_value(call, nullptr);
      GSource* later = g_timeout_source_new(static_cast<guint>(self->answer_after_.count()));
      g_source_set_callback(later, &PromptingSecretService::answer_prompt, self, nullptr);
      // Attached to the service's own context; g_timeout_add would use the global default context,
      // which this thread does not run. The context keeps its own reference, so ours can be
      // dropped right after.
      g_source_attach(later, self->context_);
      g_source_unref(later);
    } else if (name == "Dismiss") {
      g_dbus_method_invocation_return_value(call, nullptr);
    } else if (name == "GetSecrets") {
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a{o(oayays)}"));
      // A locked item is left out of the map instead of causing an error, so the reply is then an
      // empty map.
      if (!self->locked_) g_variant_builder_add(&builder, "{o@(oayays)}", kItem, self->secret());
      g_dbus_method_invocation_return_value(call, g_variant_new("(@a{o(oayays)})",
                                                                g_variant_builder_end(&builder)));
    } else if (name == "GetSecret") {
      g_dbus_method_invocation_return_value(call, g_variant_new("(@(oayays))", self->secret()));
    } else {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 method);
    }
  }

  // Timer callback, run once on the service thread after answer_after_. If the prompt is
  // dismissed, locked_ stays true, so a later unlock attempt gets a prompt again.
  static gboolean answer_prompt(gpointer self_pointer) {
    auto* self = static_cast<PromptingSecretService*>(self_pointer);
    if (!self->dismiss_) {
      // The state changes and PropertiesChanged goes out before Completed. Signals from one sender
      // arrive in order, so a client that wakes on Completed has already been told that the item
      // is unlocked and does not act on a stale Locked value.
      self->locked_ = false;
      GVariantBuilder changed;
      g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&changed, "{sv}", "Locked", g_variant_new_boolean(FALSE));
      g_dbus_connection_emit_signal(
          self->connection_, nullptr, kItem, "org.freedesktop.DBus.Properties",
          "PropertiesChanged",
          g_variant_new("(sa{sv}as)", "org.freedesktop.Secret.Item", &changed, nullptr), nullptr);
    }
    // Completed carries (dismissed, result): (true, []) for a refusal and (false, [kItem]) for an
    // unlock.
    g_dbus_connection_emit_signal(
        self->connection_, nullptr, kPrompt, "org.freedesktop.Secret.Prompt", "Completed",
        g_variant_new("(bv)", self->dismiss_ ? TRUE : FALSE,
                      self->dismiss_ ? paths({}) : paths({kItem})),
        nullptr);
    return G_SOURCE_REMOVE;
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* property, GError**, gpointer self_pointer) {
    auto* self = static_cast<PromptingSecretService*>(self_pointer);
    const std::string_view name(property);
    if (name == "Collections") return paths({"/org/freedesktop/secrets/collection/login"});
    // Read live, so a client that fetches the properties after the prompt sees the new state.
    if (name == "Locked") return g_variant_new_boolean(self->locked_);
    if (name == "Label") return g_variant_new_string("Talvexia data protection key");
    if (name == "Created" || name == "Modified") return g_variant_new_uint64(1);
    if (name == "Attributes") {
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
      // The same attribute pair that the tests search the real keyring for, so the fake item looks
      // like a stored master key.
      g_variant_builder_add(&builder, "{ss}", detail::kMasterKeyAttribute,
                            detail::kMasterKeyAttributeValue);
      g_variant_builder_add(&builder, "{ss}", "xdg:schema", "ai.talvexia.windows.DataProtection");
      return g_variant_builder_end(&builder);
    }
    return nullptr;
  }

  std::string key_;
  std::chrono::milliseconds answer_after_;
  bool dismiss_;
  // Starts locked in every new instance, so a second fake with the same key asks again.
  std::atomic<bool> locked_{true};
  // Atomic because the service thread sets it while the test thread reads it.
  std::atomic<bool> prompted_{false};
  std::atomic<bool> owns_name_{false};
  // Created and freed by serve(). The destructor uses this and loop_ from the test thread, which
  // is sound because the constructor has waited for them to be set and serve() frees them only
  // after the quit.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  // Guards started_, the condition the constructor waits for.
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  std::thread thread_;
};

// All tests share one bus and at most one real keyring daemon, since starting them is slow
// compared with a test. Separation comes from SetUp: it restarts the keyring if a test stopped it,
// removes stored keys and points the options at this test's own folder.
class SecretServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto dbus_daemon = find_program("dbus-daemon");
    auto keyring = find_program("gnome-keyring-daemon");
    // A machine without these programs skips the tests instead of failing them. The same goes for
    // daemons that do not start; world_ stays null in both cases.
    if (!dbus_daemon || !keyring) {
      skip_reason_ =
          "needs dbus-daemon and gnome-keyring-daemon (Debian packages dbus and gnome-keyring)";
      return;
    }
    world_ = new SecretServiceWorld;
    world_->keyring_program = *keyring;
    std::string failure = world_->start(*dbus_daemon);
    if (!failure.empty()) {
      skip_reason_ = "no Secret Service could be started here: " + failure;
      delete world_;
      world_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }

  void SetUp() override {
    if (world_ == nullptr) GTEST_SKIP() << skip_reason_;
    // Tests may leave the keyring stopped, so it is brought back here instead of at the end of
    // each of them.
    if (!world_->keyring) {
      std::string failure = world_->start_keyring();
      ASSERT_EQ(failure, "");
    }
    // Needed even after a restart, because the keyring keeps its items on disk between daemons. A
    // leftover key would upset the tests that count keys.
    clear_stored_keys();
    // A machine id of the test's own, so that results do not depend on the host having one.
    write_text(folder_.path() / "machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    options_.machine_id_files = {folder_.path() / "machine-id"};
    // The "Protect" folder is not created here; the code under test has to make it when it writes
    // the file.
    options_.key_file = folder_.path() / "Protect" / "master.key";
    options_.use_secret_service = true;
  }

  // The master keys stored in the keyring, read with a service object of our own.
  static std::vector<std::string> stored_keys() {
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service = secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    EXPECT_NE(service, nullptr) << (error ? error->message : "");
    if (service == nullptr) return {};
    g_autoptr(GHashTable) attributes =
        secret_attributes_build(detail::master_key_schema(), detail::kMasterKeyAttribute,
                                detail::kMasterKeyAttributeValue, nullptr);
    // SECRET_SEARCH_ALL is what makes the count meaningful: without it just one match would be
    // returned and a duplicate key would go unnoticed. SECRET_SEARCH_LOAD_SECRETS is needed for
    // secret_item_get_secret below to have a value.
    GList* items = secret_service_search_sync(
        service, detail::master_key_schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                       SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    std::vector<std::string> keys;
    for (GList* item = items; item != nullptr; item = item->next) {
      SecretValue* value = secret_item_get_secret(SECRET_ITEM(item->data));
      gsize length = 0;
      if (value != nullptr) {
        const gchar* bytes = secret_value_get(value, &length);
        // Built from pointer and length, because a random key may contain zero bytes.
        keys.emplace_back(bytes, length);
        secret_value_unref(value);
      }
    }
    g_list_free_full(items, g_object_unref);
    return keys;
  }

  // Finding nothing to delete is fine, so the result of the clear call is not checked; just a
  // service that cannot be opened fails the test.
  static void clear_stored_keys() {
    g_autoptr(SecretService) service = secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    g_autoptr(GHashTable) attributes =
        secret_attributes_build(detail::master_key_schema(), detail::kMasterKeyAttribute,
                                detail::kMasterKeyAttributeValue, nullptr);
    secret_service_clear_sync(service, detail::master_key_schema(), attributes, nullptr, nullptr);
  }

  // What another user's keyring would hold: a master key of its own.
  static void replace_stored_key(const std::string& key) {
    g_autoptr(SecretService) service = secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    g_autoptr(GHashTable) attributes =
        secret_attributes_build(detail::master_key_schema(), detail::kMasterKeyAttribute,
                                detail::kMasterKeyAttributeValue, nullptr);
    SecretValue* value =
        secret_value_new(key.data(), static_cast<gssize>(key.size()), "application/octet-stream");
    EXPECT_TRUE(secret_service_store_sync(service, detail::master_key_schema(), attributes,
                                          SECRET_COLLECTION_DEFAULT, "other", value, nullptr,
                                          nullptr));
    secret_value_unref(value);
  }

  // Locks every collection, as a screen lock or a fresh login without the
  // keyring's password does.
  static void lock_keyring() {
    g_autoptr(GError) error = nullptr;
    // SECRET_SERVICE_LOAD_COLLECTIONS is required, since secret_service_get_collections returns
    // null when the collections were not loaded.
    g_autoptr(SecretService) service = secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr,
        static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS),
        nullptr, &error);
    ASSERT_NE(service, nullptr) << (error ? error->message : "");
    GList* collections = secret_service_get_collections(service);
    ASSERT_NE(collections, nullptr);
    const gint locked = secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
    // Freed before the assertion, which returns from the function on failure.
    g_list_free_full(collections, g_object_unref);
    ASSERT_GT(locked, 0) << (error ? error->message : "");
  }

  // For calls that must succeed. A failure is recorded and an empty blob returned, so the test
  // continues; tests that expect a refusal call protect_data directly.
  Bytes protect(const Bytes& plain) {
    auto blob = protect_data(plain, options_);
    EXPECT_TRUE(blob) << blob.error();
    return blob ? blob.value() : Bytes{};
  }
  // Reduces the result to "opened" or the error text, so one EXPECT_EQ covers both outcomes. It
  // does not compare the recovered bytes.
  std::string unprotect_outcome(const Bytes& blob) {
    auto plain = unprotect_data(blob, options_);
    return plain ? "opened" : plain.error();
  }

  static SecretServiceWorld* world_;
  static std::string skip_reason_;
  TemporaryFolder folder_;
  DataProtectionOptions options_;
};

SecretServiceWorld* SecretServiceTest::world_ = nullptr;
std::string SecretServiceTest::skip_reason_;

TEST_F(SecretServiceTest, MasterKeyIsHeldInTheSecretServiceAndNotOnDisk) {
  const Bytes blob = protect(bytes_of("token"));
  EXPECT_FALSE(fs::exists(options_.key_file));
  const auto keys = stored_keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].size(), 32u);
  EXPECT_EQ(unprotect_outcome(blob), "opened");

  // Compares the whole list, so neither an added key nor a changed one would pass.
  protect(bytes_of("again"));
  EXPECT_EQ(stored_keys(), keys) << "a second use made another key";
}

TEST_F(SecretServiceTest, BlobFailsUnderAnotherUsersKeyAndWhenTheKeyIsGone) {
  const Bytes blob = protect(bytes_of("token"));
  const auto mine = stored_keys();
  ASSERT_EQ(mine.size(), 1u);

  // A valid length but other bytes, so it is the content of the key that makes the blob fail. This
  // process has already used the right key, so the check also shows that an old copy is not used
  // in its place.
  replace_stored_key(std::string(32, '\x42'));
  EXPECT_EQ(unprotect_outcome(blob), kInvalidData);

  clear_stored_keys();
  EXPECT_EQ(unprotect_outcome(blob), kInvalidData);
  EXPECT_TRUE(stored_keys().empty()) << "opening a blob created a key";
  EXPECT_FALSE(fs::exists(options_.key_file));

  // With the original key back the blob opens again, which proves that the failures came from the
  // key and not from a damaged blob.
  replace_stored_key(mine[0]);
  EXPECT_EQ(unprotect_outcome(blob), "opened");
}

TEST_F(SecretServiceTest, ConcurrentFirstUseStoresOneKey) {
  constexpr int kThreads = 6;
  // Sized in advance so that each thread writes its own element without a lock. A failed protect
  // leaves that element empty, and the loop below then reports it for that thread.
  std::vector<Bytes> blobs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([this, i, &blobs] {
      auto blob = protect_data(bytes_of("thread " + std::to_string(i)), options_);
      if (blob) blobs[static_cast<std::size_t>(i)] = blob.value();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(stored_keys().size(), 1u);
  EXPECT_FALSE(fs::exists(options_.key_file));
  // One stored key alone would not be enough: a thread that lost the race could have sealed with a
  // key that was then thrown away. Opening all the blobs and comparing the text, "thread 3" for i
  // = 3, shows that they were sealed with the key that stayed.
  for (int i = 0; i < kThreads; ++i) {
    auto opened = unprotect_data(blobs[static_cast<std::size_t>(i)], options_);
    ASSERT_TRUE(opened) << "thread " << i << ": " << opened.error();
    EXPECT_EQ(opened.value(), bytes_of("thread " + std::to_string(i)));
  }
}

TEST_F(SecretServiceTest, WithoutSecretServiceTheKeyFileServesAndItsBlobsStillOpenLater) {
  world_->stop_keyring();
  // The name has no owner now, which is the case in which the key file may stand in.
  const Bytes from_file = protect(bytes_of("made while no keyring ran"));
  ASSERT_TRUE(fs::exists(options_.key_file));
  EXPECT_EQ(permission_bits(options_.key_file), 0600u);
  EXPECT_EQ(unprotect_outcome(from_file), "opened");
  // Kept to show later that the keyring's return does not rewrite the file.
  const std::string file_key = read_text(options_.key_file);

  ASSERT_EQ(world_->start_keyring(), "");
  EXPECT_EQ(unprotect_outcome(from_file), "opened");
  // New data goes to the keyring's key as soon as the service is back, while the older blob still
  // opens with the file's key. Both keys therefore stay in use side by side.
  const Bytes from_keyring = protect(bytes_of("made with the keyring"));
  EXPECT_EQ(stored_keys().size(), 1u);
  EXPECT_EQ(read_text(options_.key_file), file_key);
  EXPECT_EQ(unprotect_outcome(from_keyring), "opened");
}

TEST_F(SecretServiceTest, BlobOfTheSecretServiceNeedsItToOpen) {
  const Bytes blob = protect(bytes_of("token"));
  // No key file exists at this point, and opening must not make one: a fresh key could not open
  // the blob anyway.
  world_->stop_keyring();
  EXPECT_EQ(unprotect_outcome(blob), kInvalidData);
  EXPECT_FALSE(fs::exists(options_.key_file)) << "a failed open created a key file";

  ASSERT_EQ(world_->start_keyring(), "");  // the keyring kept the key on disk
  EXPECT_EQ(unprotect_outcome(blob), "opened");
}

TEST_F(SecretServiceTest, SecretServiceThatNeverAnswersFailsTheSaveWithoutAKeyFile) {
  const Bytes from_keyring = protect(bytes_of("token"));
  world_->stop_keyring();
  // Made between the stop and the silent service on purpose, so that a usable key file already
  // exists when the service falls silent.
  const Bytes from_file = protect(bytes_of("made while no keyring ran"));
  const std::string file_key = read_text(options_.key_file);
  SilentSecretService silent(world_->bus_address);
  ASSERT_TRUE(silent.owns_name());
  // Short, because several of the calls below have to run into it.
  options_.secret_service_timeout = std::chrono::milliseconds(300);

  // Each of these would wait forever without the deadline.
  EXPECT_EQ(unprotect_outcome(from_keyring), kInvalidData);
  // An owner that does not answer is not the same as no owner. Although the key file is there and
  // readable, the save must fail instead of quietly using the weaker store.
  auto refused = protect_data(bytes_of("not saved"), options_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This operation returned because the timeout period expired. (os error 1460)");
  EXPECT_EQ(read_text(options_.key_file), file_key) << "the key file changed";
  // A blob sealed with the file's key does not depend on the keyring, so it opens even while the
  // service is silent.
  EXPECT_EQ(unprotect_outcome(from_file), "opened");

  // Repeated without the file, since the check above could not tell whether a missing file would
  // have been created.
  fs::remove(options_.key_file);
  EXPECT_FALSE(protect_data(bytes_of("not saved"), options_));
  EXPECT_FALSE(fs::exists(options_.key_file)) << "a silent keyring made a key file";
}

TEST_F(SecretServiceTest, LockedKeyringWhoseUnlockIsRefusedFailsTheSave) {
  // Sealed before the lock, so the key is known to exist and just its being locked can stop the
  // blob from opening.
  const Bytes from_keyring = protect(bytes_of("token"));
  lock_keyring();
  // No prompter can be reached on this bus, so the keyring dismisses its
  // unlock prompt as a person refusing it would.
  auto refused = protect_data(bytes_of("not saved"), options_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Access is denied. (os error 5)");
  EXPECT_FALSE(fs::exists(options_.key_file)) << "a locked keyring made a key file";
  EXPECT_EQ(unprotect_outcome(from_keyring), kInvalidData);
  world_->stop_keyring();  // the next test starts with an unlocked one
}

TEST_F(SecretServiceTest, UnlockPromptMayTakeLongerThanTheDeadline) {
  world_->stop_keyring();
  // The deadline is meant for the service's replies and must not run while a person is at the
  // prompt: 200 ms against an answer after 1000 ms.
  options_.secret_service_timeout = std::chrono::milliseconds(200);
  const std::string key(32, '\x5a');
  Bytes blob;
  {
    // The person takes five deadlines to type the keyring's password.
    PromptingSecretService keyring(world_->bus_address, key, std::chrono::milliseconds(1000), false);
    ASSERT_TRUE(keyring.owns_name());
    auto sealed = protect_data(bytes_of("token"), options_);
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_TRUE(keyring.prompted());
    blob = sealed.value();
    // The fake stays unlocked after the first prompt, so this open finds the item without another
    // one.
    EXPECT_EQ(unprotect_outcome(blob), "opened");
  }
  EXPECT_FALSE(fs::exists(options_.key_file));
  {
    // The same key behind a prompt the person dismisses after as long.
    PromptingSecretService keyring(world_->bus_address, key, std::chrono::milliseconds(1000), true);
    // The first fake ended with its block and closed its connection, so the name was free to take
    // again. The new one starts locked.
    ASSERT_TRUE(keyring.owns_name());
    auto refused = protect_data(bytes_of("token"), options_);
    ASSERT_FALSE(refused);
    // A dismissal is reported as a refusal and not as a timeout, though it too came five deadlines
    // late.
    EXPECT_EQ(refused.error(), "Access is denied. (os error 5)");
    EXPECT_EQ(unprotect_outcome(blob), kInvalidData);
  }
  EXPECT_FALSE(fs::exists(options_.key_file));
}

}  // namespace
}  // namespace platform
