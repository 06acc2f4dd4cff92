// The toast layer against a real notification daemon: each test starts its
// own message bus and its own dunst on it (on the display the run provides),
// watches the bus as a monitor, and drives dunst with dunstctl.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <future>

#include "framework/json.h"
#include "lib/dispatcher.h"
#include "platform/registry.h"
#include "platform/toast.h"
#include "support/headless_backend.h"
#include "toasts/file_url.h"
#include "toasts/toast_document.h"
#include "toasts/toast_test_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;
using toast_testing::EnvOverride;
using toast_testing::StdoutTap;

// For events that come from another process: a generous bound, not a timing.
template <class Predicate>
bool wait_until(Predicate predicate, std::chrono::seconds bound = 20s) {
  // The steady clock keeps the bound right when the system time is changed during the wait.
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!predicate()) {
    // The deadline is looked at only after the predicate failed, so the predicate runs at least
    // once, even with a bound of zero.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Shows the toast and waits (up to a generous bound) for the layer's outcome.
fw::Result<void> show_and_wait(platform::ToastNotifier& notifier,
                               std::shared_ptr<platform::ToastNotification> toast) {
  // The promise is shared with the callback: if the wait below gives up after 30 seconds, a late
  // outcome still sets a living promise instead of a dead local one.
  auto outcome = std::make_shared<std::promise<fw::Result<void>>>();
  auto future = outcome->get_future();
  notifier.show(toast, [outcome](fw::Result<void> shown) { outcome->set_value(std::move(shown)); });
  // Without this check, get() would block for good on a callback that never comes. The caller sees
  // the missing outcome as an ordinary error.
  if (future.wait_for(30s) != std::future_status::ready) return fw::make_error("no outcome");
  return future.get();
}

// A child process, ended by its pid (SIGTERM) and waited for.
class Child {
 public:
  Child(std::vector<std::string> argv, bool pipe_stdout) {
    std::vector<const gchar*> args;
    // The pointers borrow the strings of argv, which live until the constructor returns; GLib
    // needs the list to end with a null pointer.
    for (auto& arg : argv) args.push_back(arg.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    // Without the pipe flag the child writes to the test's own standard output, and read_line has
    // nothing to read from.
    process_ = g_subprocess_newv(
        args.data(), pipe_stdout ? G_SUBPROCESS_FLAGS_STDOUT_PIPE : G_SUBPROCESS_FLAGS_NONE,
        &error);
    // Throwing here means the destructor never runs for this object, so the destructor can rely on
    // process_ being set.
    if (process_ == nullptr) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("cannot start " + argv[0] + ": " + message);
    }
  }
  ~Child() {
    // The signal must come before the wait: a daemon does not end by itself, and the wait would
    // block. Waiting also makes sure the process is gone before the members declared ahead of it
    // in the owner are destroyed.
    g_subprocess_send_signal(process_, SIGTERM);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  // A copy would signal and release the same process twice.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Works only for a child started with pipe_stdout. It blocks until a line or the end of the
  // output comes. The buffered stream may read past the line and closes the pipe when it is
  // released, so it serves for one line per child.
  std::string read_line() {
    GDataInputStream* in = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    gchar* line = g_data_input_stream_read_line(in, nullptr, nullptr, nullptr);
    // A null line means that the output ended first, for example because the child quit; callers
    // get an empty string for it.
    std::string text = line != nullptr ? line : "";
    g_free(line);
    g_object_unref(in);
    return text;
  }

 private:
  GSubprocess* process_ = nullptr;
};

// A session bus of the test's own, without service activation.
class PrivateBus {
 public:
  PrivateBus() {
    // The socket goes into the same temporary folder as the configuration, so buses of tests that
    // run side by side do not meet. The policy lets any client own any name, which dunst and the
    // fake service need.
    auto config = dir_.write(
        "bus.conf",
        R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" +
            dir_.path().string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    // With --nofork the daemon stays the direct child, so the SIGTERM from Child reaches it.
    // --print-address writes the address to standard output, which is why this child gets a pipe.
    daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(),
                                             "--nofork", "--print-address"},
                    true);
    // Reading the line doubles as the wait for the start: the daemon prints its address once it
    // has one to offer, so no polling is needed.
    address_ = daemon_->read_line();
    // daemon_ is already built at this point, so its destructor still ends the process when this
    // throws.
    if (address_.empty()) throw std::runtime_error("the bus did not start");
  }
  const std::string& address() const { return address_; }

 private:
  // Declared before daemon_, so it is destroyed after it: the daemon has ended by the time its
  // folder and socket are removed.
  TempFolder dir_;
  std::optional<Child> daemon_;
  std::string address_;
};

// Opens a new connection on each call, not the process-wide shared one, so closing it in one
// helper leaves the others alone. The caller owns the reference. The message-bus flag makes GDBus
// register with the bus, which gives the connection its unique name.
GDBusConnection* connect_to(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot connect: " + message);
  }
  return connection;
}

// Sees every Notify call on the bus and every method return.
class BusMonitor {
 public:
  struct NotifyCall {
    // A serial is unique only within one sender, so it takes both fields to identify a call.
    std::string sender;
    std::uint32_t serial;
    GVariant* body;  // (susssasa{sv}i), owned
  };

  explicit BusMonitor(const std::string& address) : connection_(connect_to(address)) {
    // A method return carries no interface or member to match on, so the second rule takes them
    // all and the filter sorts them by type.
    const gchar* rules[] = {
        "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
        "type='method_return'", nullptr};
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", rules, 0u),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("BecomeMonitor: " + message);
    }
    // The filter goes on only after this reply has arrived. It drops every incoming message, so
    // installed earlier it would also swallow the answer to BecomeMonitor.
    g_variant_unref(reply);
    // From now on everything that arrives is a copy of someone else's traffic.
    g_dbus_connection_add_filter(connection_, &BusMonitor::filter, this, nullptr);
  }
  ~BusMonitor() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    // Releases the one reference per body that the filter took when it stored the call.
    for (auto& call : calls_) g_variant_unref(call.body);
  }

  std::size_t notify_count() {
    // The filter runs on GDBus's worker thread while the tests ask from their own, so calls_ and
    // replies_ are touched only under this lock.
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  // The body of the index-th Notify call (a new reference).
  GVariant* notify_body(std::size_t index) {
    // at() throws for a call that has not been seen yet, so wait for notify_count() to pass the
    // index first. The caller must unref the result.
    std::lock_guard lock(mutex_);
    return g_variant_ref(calls_.at(index).body);
  }
  // The id the daemon answered the index-th Notify call with.
  std::optional<std::uint32_t> notify_id(std::size_t index) {
    // Empty until the daemon's answer has passed by. The call is seen before its answer, so a
    // sufficient notify_count() does not mean that the id is known; poll for it.
    std::lock_guard lock(mutex_);
    const NotifyCall& call = calls_.at(index);
    // A reply is addressed to the caller and quotes the call's serial: a call with serial 7 from
    // :1.5 is answered by a return to :1.5 with reply serial 7.
    auto it = replies_.find({call.sender, call.serial});
    if (it == replies_.end()) return std::nullopt;
    return it->second;
  }

 private:
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
    // The connection's own outgoing messages must pass, or nothing could be sent on it.
    if (!incoming) return message;
    auto* self = static_cast<BusMonitor*>(data);
    GVariant* body = g_dbus_message_get_body(message);
    std::lock_guard lock(self->mutex_);
    // No look at the member is needed: the match rules let only Notify through among the method
    // calls.
    if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        body != nullptr) {
      // The body belongs to the message, which is released below, so the list needs a reference of
      // its own.
      self->calls_.push_back({g_dbus_message_get_sender(message),
                              g_dbus_message_get_serial(message), g_variant_ref(body)});
    } else if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN &&
               body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")) &&
               g_dbus_message_get_destination(message)) {
      // Other calls answered with a single number, such as RequestName, are stored here too. They
      // do no harm, because notify_id looks up only the keys of recorded Notify calls.
      std::uint32_t id = 0;
      g_variant_get(body, "(u)", &id);
      self->replies_[{g_dbus_message_get_destination(message),
                      g_dbus_message_get_reply_serial(message)}] = id;
    }
    // A monitor must never answer: swallow everything.
    g_object_unref(message);
    // Null tells GDBus that the filter has consumed the message; the filter owned the reference,
    // hence the unref before it.
    return nullptr;
  }

  GDBusConnection* connection_;
  std::mutex mutex_;
  // In order of arrival, which is the order of the indexes that the tests use.
  std::vector<NotifyCall> calls_;
  // From the caller's unique name and the call's serial to the id in the answer.
  std::map<std::pair<std::string, std::uint32_t>, std::uint32_t> replies_;
};

// A notification service of the test's own. Answering, it gives Notify the
// ids 1, 2, ... and sends the caller whatever signals the test scripts, as a
// daemon does on a click; silent, it takes every Notify call without ever
// answering it, as a hung daemon does. GetCapabilities is always answered.
class FakeNotificationService {
 public:
  enum class Notify { Answered, NeverAnswered };

  FakeNotificationService(const std::string& address, Notify notify)
      : connection_(connect_to(address)), answers_(notify == Notify::Answered) {
    // Installed before the name is requested, so that a client that finds the name owned never
    // reaches a service that cannot handle its call yet.
    filter_ = g_dbus_connection_add_filter(connection_, &FakeNotificationService::filter, this,
                                           nullptr);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* no queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("RequestName: " + message);
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // 1 means that this connection now owns the name. Since it asked not to be queued, another
    // owner, such as a running dunst, makes this fail at once instead of leaving the service
    // waiting unnoticed.
    if (result != 1) throw std::runtime_error("the notification name is taken");
  }
  ~FakeNotificationService() {
    // The filter holds a bare pointer to this object, so it is taken off before the connection and
    // the members go.
    g_dbus_connection_remove_filter(connection_, filter_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  FakeNotificationService(const FakeNotificationService&) = delete;
  FakeNotificationService& operator=(const FakeNotificationService&) = delete;

  // Counts the calls in both modes, so a test can tell that a call is pending at the silent
  // service.
  int notify_calls() const { return notify_calls_.load(); }

  // A signal of the service to the client that last called Notify (floating body is taken).
  void send(const char* member, GVariant* body) {
    // Needs an earlier Notify that was answered, since client_ is recorded only then. The name is
    // copied under the lock, and the signal goes out without holding it.
    std::string client;
    {
      std::lock_guard lock(mutex_);
      client = client_;
    }
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(connection_, client.c_str(),
                                       "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", member, body, &error)) {
      ADD_FAILURE() << member << ": " << error->message;
      g_error_free(error);
    }
  }

 private:
  static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
    // Everything else goes on to GDBus, including the reply to RequestName that the constructor
    // waits for.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.Notifications") != 0) {
      return message;
    }
    auto* self = static_cast<FakeNotificationService*>(data);
    GDBusMessage* reply = nullptr;
    if (g_strcmp0(g_dbus_message_get_member(message), "GetCapabilities") == 0) {
      reply = g_dbus_message_new_method_reply(message);
      // "body-markup" is not in the list, so a client is told that bodies are shown as plain text.
      const gchar* capabilities[] = {"body", "actions", nullptr};
      g_dbus_message_set_body(reply, g_variant_new("(^as)", capabilities));
    } else if (g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0) {
      // The running count is also the id: the first Notify gets 1, the second 2.
      const int id = ++self->notify_calls_;
      if (self->answers_) {
        std::lock_guard lock(self->mutex_);
        // Recorded before the reply goes out, so a test that has seen its toast shown can call
        // send() at once.
        self->client_ = g_dbus_message_get_sender(message);
        reply = g_dbus_message_new_method_reply(message);
        g_dbus_message_set_body(reply, g_variant_new("(u)", static_cast<guint32>(id)));
      }
    }
    // There is no reply for Notify in silent mode, nor for other members of the interface.
    if (reply != nullptr) {
      g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                     nullptr);
      g_object_unref(reply);
    }
    // The call is dropped even when unanswered. Handed back, GDBus would answer it with an error,
    // because no object is registered here, and the caller would not be left waiting.
    g_object_unref(message);
    return nullptr;
  }

  GDBusConnection* connection_;
  // Set before the constructor installs the filter and never changed, so the worker thread reads
  // it without the lock.
  const bool answers_;
  guint filter_ = 0;
  std::atomic<int> notify_calls_{0};
  std::mutex mutex_;
  std::string client_;
};

// What the handlers of one toast have heard. The test and the handlers share it, so it outlives
// whichever side lets go first. The counting methods take the mutex themselves and it is not
// recursive: don't call them while holding it, but do hold it when reading the fields while
// handlers may still run.
struct Recorder {
  std::mutex mutex;
  int activated = 0;
  std::vector<std::string> activation_tokens;  // one per activation, "" without a token
  // An error stands for a dismissal whose reason could not be read or that came without arguments.
  std::vector<fw::Result<platform::ToastDismissalReason>> dismissals;

  int activations() {
    std::lock_guard lock(mutex);
    return activated;
  }
  std::size_t dismissal_count() {
    std::lock_guard lock(mutex);
    return dismissals.size();
  }
};

class RecordingActivated final : public platform::ToastActivatedHandler {
 public:
  explicit RecordingActivated(std::shared_ptr<Recorder> recorder)
      : recorder_(std::move(recorder)) {}
  void invoke(const platform::ToastNotification&,
              const platform::ToastActivatedEventArgs& args) override {
    // Count and token change under one lock, so a reader never sees one without the other.
    std::lock_guard lock(recorder_->mutex);
    ++recorder_->activated;
    recorder_->activation_tokens.push_back(args.activation_token);
  }

 private:
  std::shared_ptr<Recorder> recorder_;
};

class RecordingDismissed final : public platform::ToastDismissedHandler {
 public:
  explicit RecordingDismissed(std::shared_ptr<Recorder> recorder)
      : recorder_(std::move(recorder)) {}
  void invoke(const platform::ToastNotification* sender,
              const platform::ToastDismissedEventArgs* args) override {
    std::lock_guard lock(recorder_->mutex);
    EXPECT_NE(sender, nullptr);
    // Missing arguments are recorded as an error instead of being skipped, so the dismissal count
    // still rises and a waiting test fails on the value, not on a timeout.
    recorder_->dismissals.push_back(args != nullptr ? args->reason()
                                                    : fw::make_error("no arguments"));
  }

 private:
  std::shared_ptr<Recorder> recorder_;
};

// Runs the tool to its end and returns its standard output. It inherits the test's environment, so
// it talks to the dunst on the private bus. It throws only when the program cannot be started; the
// exit status is not looked at.
std::string run_dunstctl(const std::vector<std::string>& arguments) {
  std::vector<const gchar*> argv{"dunstctl"};
  for (auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // GLib's signature wants non-const strings but does not change them.
  bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH,
                          nullptr, nullptr, &out, nullptr, &status, &error);
  std::string text = out != nullptr ? out : "";
  g_free(out);
  if (!ran) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("dunstctl: " + message);
  }
  return text;
}

// The marker turns a missing hint into a readable mismatch instead of a null access. The value
// stays the caller's to release.
std::string variant_string(GVariant* dictionary_value) {
  return dictionary_value != nullptr ? g_variant_get_string(dictionary_value, nullptr) : "<absent>";
}

// Each test gets its own bus, with the environment pointing at it, a monitor and a control
// connection. The notification service is left to the test: start_dunst, a
// FakeNotificationService, or none for the failure cases.
class ToastService : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping leaves SetUp before anything is made, but TearDown still runs; that is why it
    // checks control_ for null.
    if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "dunst needs a display";
    bus_.emplace();
    // Must be set before a test makes a manager or starts dunst, since both find the bus through
    // this variable.
    bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address());
    // Attached before any client shows a toast, so that index 0 is the test's first Notify.
    monitor_.emplace(bus_->address());
    // A separate connection, because one that has become a monitor may no longer send calls.
    control_ = connect_to(bus_->address());
  }
  void TearDown() override {
    // Dunst ends while its bus is still up. The bus itself goes later, with the members, after the
    // environment has been put back.
    dunst_.reset();
    if (control_ != nullptr) g_object_unref(control_);
    monitor_.reset();
  }

  // Starts dunst on the test's bus; timeout 0 keeps notifications until
  // closed. With markup "full" (as Debian's own dunstrc) dunst reads body
  // markup and says so in its capabilities; with "no" it shows bodies as they are.
  void start_dunst(int timeout_seconds = 0, const std::string& markup = "full") {
    std::string timeout = std::to_string(timeout_seconds);
    // All three urgencies get the same timeout, so the tests do not depend on which one the layer
    // sends. An idle_threshold of 0 turns off dunst's idle check, which could otherwise keep
    // notifications from expiring on a display that nobody uses.
    auto config = dir_.write("dunstrc", "[global]\n    idle_threshold = 0\n    markup = " + markup +
                                            "\n"
                                            "[urgency_low]\n    timeout = " +
                                            timeout +
                                            "\n"
                                            "[urgency_normal]\n    timeout = " +
                                            timeout +
                                            "\n"
                                            "[urgency_critical]\n    timeout = " +
                                            timeout + "\n");
    dunst_.emplace(std::vector<std::string>{"dunst", "-config", config.string()}, false);
    // Until dunst owns the name, a Notify would fail as it does without a daemon. A failed
    // assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(wait_until([this] { return has_owner("org.freedesktop.Notifications"); }))
        << "dunst did not start";
  }

  bool has_owner(const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        control_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    // A failed call counts as no owner, so wait_until simply asks again.
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  void register_display_name(const std::string& id, const std::string& name) {
    platform::RegKey key;
    // The id must be the one later given to create_toast_notifier_with_id: with "test.app"
    // registered as "Talvexia Test", Notify carries "Talvexia Test" as its application name.
    ASSERT_EQ(platform::reg_create_key(std::string(platform::kAppUserModelIdKeyPrefix) + id,
                                       platform::KEY_ALL_ACCESS, key),
              0u);
    ASSERT_EQ(platform::reg_set_value(key, "DisplayName", platform::REG_SZ,
                                      platform::reg_text_data(name)),
              0u);
  }

  std::shared_ptr<platform::ToastNotification> make_toast(
      const talvexia::ToastContent& content, const std::shared_ptr<Recorder>& recorder) {
    auto toast =
        std::make_shared<platform::ToastNotification>(talvexia::build_toast_document(content));
    // Both handlers write to the same recorder, so a test can follow clicks and dismissals of a
    // toast in one place.
    toast->add_activated(std::make_shared<RecordingActivated>(recorder));
    toast->add_dismissed(std::make_shared<RecordingDismissed>(recorder));
    return toast;
  }

  // Dunst wraps its history in an outer list, so [0] is the list of closed notifications and not
  // yet an entry.
  fw::Json history() { return fw::Json::parse(run_dunstctl({"history"}))["data"][0]; }

  TempFolder dir_;
  // Uses dir_, so it must stay declared after it. It takes effect before SetUp, which keeps the
  // user's own configuration folder out of the test.
  EnvOverride config_home_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
  std::optional<PrivateBus> bus_;
  std::optional<EnvOverride> bus_env_;
  std::optional<BusMonitor> monitor_;
  std::optional<Child> dunst_;
  GDBusConnection* control_ = nullptr;
};

TEST_F(ToastService, ANotificationArrivesWithTitleBodyImageAndNoSound) {
  start_dunst();
  register_display_name("test.app", "Talvexia Test");
  // The name is what matters here, not the content: the space and the # need escaping in a URL and
  // must come back as they were.
  std::string image = dir_.write("logos/a b#1.png", "not really a png").string();
  auto recorder = std::make_shared<Recorder>();
  {
    auto manager = platform::make_toast_notification_manager();
    auto notifier = manager->create_toast_notifier_with_id("test.app");
    ASSERT_TRUE(notifier.ok()) << notifier.error();
    auto url = talvexia::file_url_from_posix_path(image).value();
    auto shown = show_and_wait(*notifier.value(),
                               make_toast({"a < b & c", "x <b>y</b> & z\nCafé", url}, recorder));
    ASSERT_TRUE(shown.ok()) << shown.error();

    // The monitor's copy travels over another connection and may arrive after the layer has
    // reported its outcome.
    ASSERT_TRUE(wait_until([&] { return monitor_->notify_count() == 1; }));
    GVariant* body = monitor_->notify_body(0);
    const gchar *app_name, *icon, *summary, *text;
    guint32 replaces;
    gint32 timeout;
    GVariant *actions, *hints;
    // The & formats borrow strings from body, while the @ formats return new references. So
    // actions and hints are released one by one, and body stays until the strings have been
    // checked.
    g_variant_get(body, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &icon, &summary, &text,
                  &actions, &hints, &timeout);
    EXPECT_STREQ(app_name, "Talvexia Test");
    // 0 asks for a new notification instead of replacing one that is up.
    EXPECT_EQ(replaces, 0u);
    EXPECT_STREQ(summary, "a < b & c");
    EXPECT_STREQ(text, "x &lt;b&gt;y&lt;/b&gt; &amp; z\nCafé");  // dunst reads body markup
    gsize action_count = 0;
    // Only the array is new; its strings belong to actions, so g_free is enough and actions must
    // outlive the list.
    const gchar** action_list = g_variant_get_strv(actions, &action_count);
    // Actions come as pairs of key and label, so two strings are one action.
    ASSERT_EQ(action_count, 2u);
    EXPECT_STREQ(action_list[0], "default");
    g_free(action_list);
    // The lookup gives null for a missing hint and also for one of another type.
    GVariant* image_hint = g_variant_lookup_value(hints, "image-path", G_VARIANT_TYPE_STRING);
    EXPECT_EQ(variant_string(image_hint), url);
    GVariant* silent = g_variant_lookup_value(hints, "suppress-sound", G_VARIANT_TYPE_BOOLEAN);
    ASSERT_NE(silent, nullptr);
    EXPECT_TRUE(g_variant_get_boolean(silent));
    // -1 leaves the expiry to the daemon, so the timeout in dunstrc decides.
    EXPECT_EQ(timeout, -1);
    g_variant_unref(silent);
    if (image_hint != nullptr) g_variant_unref(image_hint);
    g_variant_unref(actions);
    g_variant_unref(hints);
    g_variant_unref(body);

    // What dunst made of it, once closed into its history.
    run_dunstctl({"close"});
    // Waited for inside the block, while the manager and the notifier are still alive to hear of
    // the closing.
    ASSERT_TRUE(wait_until([&] { return recorder->dismissal_count() == 1; }));
  }
  fw::Json entry = history().at(0);
  EXPECT_EQ(entry["summary"]["data"].get<std::string>(), "a < b & c");
  EXPECT_EQ(entry["body"]["data"].get<std::string>(), "x &lt;b&gt;y&lt;/b&gt; &amp; z\nCafé");
  EXPECT_EQ(entry["appname"]["data"].get<std::string>(), "Talvexia Test");
  // Dunst reports a plain path: the escapes of the URL are gone, and it equals the name written
  // above.
  EXPECT_EQ(entry["icon_path"]["data"].get<std::string>(), image);
}

TEST_F(ToastService, ADaemonWithoutBodyMarkupGetsTheBodyAsItIs) {
  start_dunst(0, "no");
  auto manager = platform::make_toast_notification_manager();
  auto notifier = manager->create_toast_notifier_with_id("test.app");
  ASSERT_TRUE(notifier.ok()) << notifier.error();
  ASSERT_TRUE(show_and_wait(*notifier.value(), make_toast({"T", "x <b>y</b> & z", std::nullopt},
                                                          std::make_shared<Recorder>()))
                  .ok());
  ASSERT_TRUE(wait_until([&] { return monitor_->notify_count() == 1; }));
  GVariant* body = monitor_->notify_body(0);
  const gchar* text = nullptr;
  // Child 4 of (susssasa{sv}i) is the body, after application name, replaced id, icon and summary.
  // The string is borrowed, so the variant is released only after the check.
  g_variant_get_child(body, 4, "&s", &text);
  EXPECT_STREQ(text, "x <b>y</b> & z");
  g_variant_unref(body);
}

TEST_F(ToastService, TheDefaultActionActivatesAndClosingIsUserCanceled) {
  start_dunst();
  auto recorder = std::make_shared<Recorder>();
  auto manager = platform::make_toast_notification_manager();
  auto notifier = manager->create_toast_notifier_with_id("test.app");
  ASSERT_TRUE(notifier.ok()) << notifier.error();
  // The caller's references go at once; the layer keeps the toast while it is up.
  ASSERT_TRUE(
      show_and_wait(*notifier.value(), make_toast({"Click me", "", std::nullopt}, recorder)).ok());
  notifier.value().reset();

  run_dunstctl({"action", "0"});
  // The click must have arrived before the toast is closed, so that the two events cannot be mixed
  // up.
  ASSERT_TRUE(wait_until([&] { return recorder->activations() == 1; }));
  run_dunstctl({"close"});
  ASSERT_TRUE(wait_until([&] { return recorder->dismissal_count() == 1; }));
  // Taken only after the waits, whose counting methods lock the same mutex.
  std::lock_guard lock(recorder->mutex);
  EXPECT_EQ(recorder->activated, 1);
  ASSERT_TRUE(recorder->dismissals[0].ok()) << recorder->dismissals[0].error();
  EXPECT_EQ(recorder->dismissals[0].value(), platform::ToastDismissalReason::UserCanceled);
}

// The daemon sends ActivationToken just before ActionInvoked: the token goes
// with that click of that notification only.
TEST_F(ToastService, AnActivationTokenGoesWithTheNextClickOfItsOwnNotification) {
  // Takes dunst's place, so that the test decides on each signal and its order. Don't start dunst
  // here: the name has room for one owner.
  FakeNotificationService service(bus_->address(), FakeNotificationService::Notify::Answered);
  auto manager = platform::make_toast_notification_manager();
  auto notifier = manager->create_toast_notifier_with_id("test.app");
  ASSERT_TRUE(notifier.ok()) << notifier.error();
  std::vector<std::shared_ptr<Recorder>> toasts{std::make_shared<Recorder>(),
                                                std::make_shared<Recorder>()};
  // Each toast is waited for before the next is shown, so the first gets id 1 and the second id 2;
  // the steps below rely on this.
  for (auto& recorder : toasts) {
    ASSERT_TRUE(
        show_and_wait(*notifier.value(), make_toast({"T", "", std::nullopt}, recorder)).ok());
  }
  ASSERT_EQ(service.notify_calls(), 2);

  struct Step {
    const char* signal;  // ActivationToken, ActionInvoked or NotificationClosed
    std::uint32_t id;
    const char* text;  // the token or the action
    std::vector<std::string> tokens_of_1, tokens_of_2;  // every activation so far
  };
  // The expected lists grow from step to step and are never reset. Near the end token-c is waiting
  // for toast 1 when toast 2 is clicked, so that click gets an empty token; closing toast 1 then
  // adds no activation.
  const std::vector<Step> steps{
      {"ActivationToken", 1, "token-a", {}, {}},
      {"ActionInvoked", 1, "default", {"token-a"}, {}},
      {"ActionInvoked", 1, "default", {"token-a", ""}, {}},  // a token serves once
      {"ActivationToken", 2, "token-b", {"token-a", ""}, {}},
      {"ActionInvoked", 1, "default", {"token-a", "", ""}, {}},  // not another's token
      {"ActionInvoked", 2, "default", {"token-a", "", ""}, {"token-b"}},
      {"ActivationToken", 1, "token-c", {"token-a", "", ""}, {"token-b"}},
      {"ActionInvoked", 2, "default", {"token-a", "", ""}, {"token-b", ""}},
      {"NotificationClosed", 1, nullptr, {"token-a", "", ""}, {"token-b", ""}},
  };
  int activations = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.signal) + " " + std::to_string(step.id));
    const bool closes = std::string_view(step.signal) == "NotificationClosed";
    // NotificationClosed carries the id and a reason, where 2 is a dismissal by the user; the
    // other two signals carry the id and a text.
    service.send(step.signal, closes ? g_variant_new("(uu)", step.id, 2u)
                                     : g_variant_new("(us)", step.id, step.text));
    if (std::string_view(step.signal) == "ActionInvoked") ++activations;
    // A token alone changes nothing that could be waited for, so its step passes at once and the
    // following clicks show where it went. The sum over both toasts also ends the wait when a
    // click reaches the wrong one, and the lists below then tell which.
    ASSERT_TRUE(wait_until([&] {
      return toasts[0]->activations() + toasts[1]->activations() == activations &&
             toasts[0]->dismissal_count() == (closes ? 1u : 0u);
    }));
    // Locked after the wait, because the predicate locks the same mutexes.
    std::lock_guard one(toasts[0]->mutex), two(toasts[1]->mutex);
    EXPECT_EQ(toasts[0]->activation_tokens, step.tokens_of_1);
    EXPECT_EQ(toasts[1]->activation_tokens, step.tokens_of_2);
  }
}

TEST_F(ToastService, CloseNotificationIsApplicationHidden) {
  start_dunst();
  auto recorder = std::make_shared<Recorder>();
  auto manager = platform::make_toast_notification_manager();
  auto notifier = manager->create_toast_notifier_with_id("test.app");
  ASSERT_TRUE(notifier.ok()) << notifier.error();
  auto other = std::make_shared<Recorder>();
  ASSERT_TRUE(
      show_and_wait(*notifier.value(), make_toast({"First", "", std::nullopt}, other)).ok());
  ASSERT_TRUE(
      show_and_wait(*notifier.value(), make_toast({"Second", "", std::nullopt}, recorder)).ok());
  // Index 1 is "Second", the later of the two calls. The layer may know the outcome before the
  // monitor has seen the daemon's answer, so the id is waited for.
  ASSERT_TRUE(wait_until([&] { return monitor_->notify_id(1).has_value(); }));

  // The request comes from the control connection, not from the layer, so the layer learns of it
  // only through the daemon's closing signal.
  GVariant* reply = g_dbus_connection_call_sync(
      control_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "CloseNotification",
      g_variant_new("(u)", *monitor_->notify_id(1)), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  ASSERT_TRUE(wait_until([&] { return recorder->dismissal_count() == 1; }));
  EXPECT_EQ(recorder->dismissals[0].value(), platform::ToastDismissalReason::ApplicationHidden);
  // Only the toast that was closed heard of it.
  EXPECT_EQ(other->dismissal_count(), 0u);
  EXPECT_EQ(other->activations(), 0);
}

TEST_F(ToastService, WithoutADaemonShowingFailsWithTheBusError) {
  // The bus is up but nobody owns the notification name, and the bus has no service to activate
  // for it. It therefore answers the call with an error, and no timeout is involved.
  auto manager = platform::make_toast_notification_manager();
  auto notifier = manager->create_toast_notifier_with_id("test.app");
  ASSERT_TRUE(notifier.ok()) << notifier.error();
  auto recorder = std::make_shared<Recorder>();
  auto shown = show_and_wait(*notifier.value(), make_toast({"T", "B", std::nullopt}, recorder));
  ASSERT_FALSE(shown.ok());
  // The text must name both the missing service and the D-Bus error, so that a log shows which of
  // the two sides failed.
  EXPECT_NE(shown.error().find("org.freedesktop.Notifications"), std::string::npos)
      << shown.error();
  EXPECT_NE(shown.error().find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
      << shown.error();
}

// ---- the toast commands on the real layer ---------------------------------

fw::AppBuilder dispatching_builder() {
  fw::AppBuilder builder;
  // Passes each command on to the program's own dispatcher, so call_from_page reaches the toast
  // commands by name, as a page would.
  fw::set_command_handler(builder,
                          [](fw::CommandCall& call) { return talvexia::dispatch_command(call); });
  return builder;
}

TEST_F(ToastService, AClickedJobToastReachesThePageOnce) {
  start_dunst();
  testing_support::TestApp app(dispatching_builder());
  // Made before the commands run, so that their log lines are caught.
  StdoutTap tap;
  ASSERT_TRUE(app.call_from_page("init_notification_system", fw::Json::object()).ok());
  // The values come back in the event below under other names: jobId 34 as job_id, companyName "X"
  // as company_name.
  auto reply = app.call_from_page("show_windows_notification", {{"title", "Engineer"},
                                                                {"body", "Acme & Co"},
                                                                {"jobId", 34},
                                                                {"companyName", "X"},
                                                                {"notificationId", nullptr}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  {
    ASSERT_TRUE(wait_until([&] { return monitor_->notify_count() == 1; }));
    GVariant* body = monitor_->notify_body(0);
    const gchar* app_name = nullptr;
    g_variant_get_child(body, 0, "&s", &app_name);
    EXPECT_STREQ(app_name, "Talvexia");  // the registered display name
    g_variant_unref(body);
  }

  run_dunstctl({"action", "0"});
  // Wait for the click to be handled before closing, or the closing could overtake it.
  ASSERT_TRUE(tap.wait_for_line("[Notification] Emitted notification-clicked event")) << tap.text();
  // dunst keeps a notification up after its action (a no-op where it does not).
  run_dunstctl({"close"});
  ASSERT_TRUE(tap.wait_for_line(
      "[Notification] Toast dismissed: ToastDismissed { tag: \"\", reason: UserCanceled }"))
      << tap.text();

  app.on_loop([] {});
  auto events = app.backend().delivered_events();
  // The toast was clicked and then closed, yet only the click becomes an event; the dismissal
  // shows in the log alone.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "notification-clicked");
  // The null notificationId stays null, and the fields the page left out, job_url and sent_at, are
  // present as null instead of missing.
  EXPECT_EQ(events[0].payload,
            fw::Json::parse(R"({"notification_id":null,"job_id":34,"job_url":null,)"
                            R"("company_name":"X","sent_at":null})"));
}

TEST_F(ToastService, AnExpiredJobToastLogsTimedOut) {
  // The toast leaves its expiry to the daemon, so this one second decides when it goes; dunst then
  // reports it as expired, not as closed by the user.
  start_dunst(/*timeout_seconds=*/1);
  testing_support::TestApp app(dispatching_builder());
  StdoutTap tap;
  ASSERT_TRUE(
      app.call_from_page("show_windows_notification", {{"title", "Soon gone"}, {"body", ""}}).ok());
  EXPECT_TRUE(tap.wait_for_line(
      "[Notification] Toast dismissed: ToastDismissed { tag: \"\", reason: TimedOut }"))
      << tap.text();
}

TEST_F(ToastService, AServiceThatNeverAnswersHoldsTheReplyButNotTheLoop) {
  FakeNotificationService service(bus_->address(), FakeNotificationService::Notify::NeverAnswered);
  testing_support::TestApp app(dispatching_builder());
  // The call blocks until the reply is there, so it runs on its own thread. The future is declared
  // after app and waits for that thread when destroyed, so app outlives the call even if an
  // assertion below ends the test early.
  auto reply = std::async(std::launch::async, [&app] {
    return app.call_from_page("show_windows_notification", {{"title", "T"}, {"body", "B"}});
  });
  // Only when the service has counted the call is it certain that Notify is pending and the check
  // of the loop means something.
  ASSERT_TRUE(wait_until([&] { return service.notify_calls() == 1; }));
  // Notify is now pending at the service: the loop still runs other work.
  app.on_loop([] {});
  // A wait of zero only asks for the state: the reply must still be open although the loop has
  // just run another job.
  EXPECT_EQ(reply.wait_for(0s), std::future_status::timeout) << "the loop waited for the service";

  // Nothing but the timeout of the layer's own call ends this wait, so the bound must stay longer
  // than that timeout.
  ASSERT_EQ(reply.wait_for(60s), std::future_status::ready);
  auto answer = reply.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Failed to show notification: Timeout was reached");
}

TEST_F(ToastService, WithoutADaemonTheCommandFailsAndLogs) {
  testing_support::TestApp app(dispatching_builder());
  StdoutTap tap;
  auto reply = app.call_from_page("show_windows_notification", {{"title", "T"}, {"body", "B"}});
  ASSERT_FALSE(reply.ok());
  // Only the start is compared, since the rest of the text comes from the bus.
  EXPECT_TRUE(reply.error().starts_with(
      "Failed to show notification: The name org.freedesktop.Notifications"))
      << reply.error();
  auto lines = tap.tagged_lines();
  // back() on an empty list is undefined, so the test must stop here if nothing was logged.
  ASSERT_FALSE(lines.empty());
  // The log and the reply carry the same cause under different openings: a reply "Failed to show
  // notification: X" goes with the line "[Notification] Toast failed: X".
  EXPECT_EQ(lines.back(),
            "[Notification] Toast failed: " +
                reply.error().substr(std::string("Failed to show notification: ").size()));
}

}  // namespace
