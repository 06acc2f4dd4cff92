// D-Bus fixtures for the tray tests: a private bus daemon made per test, a
// fake StatusNotifierWatcher, calls that keep this thread's main context
// turning while they wait, and signal counters.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/gtk/glib_handles.h"
#include "support/temp_folder.h"

namespace tray_tests {

using fw::glib::ObjectPtr;

struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Turns the thread-default main context until `done` holds; false when it
// still does not hold after a generous guard (a hung peer, not a timing check).
bool spin_until(const std::function<bool()>& done);

// A fresh main context made thread-default for the object's life.
class ScopedMainContext {
 public:
  ScopedMainContext();
  ~ScopedMainContext();
  ScopedMainContext(const ScopedMainContext&) = delete;
  ScopedMainContext& operator=(const ScopedMainContext&) = delete;

 private:
  GMainContext* context_;
};

// A dbus-daemon of our own, ended when the object goes.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // A new connection to this bus (callbacks on the caller's thread-default context).
  ObjectPtr<GDBusConnection> connect() const;

 private:
  std::filesystem::path folder_;
  ObjectPtr<GSubprocess> daemon_;
  std::string address_;
};

struct MethodReply {
  VariantPtr value;  // null on error
  std::string error;
  explicit operator bool() const { return value != nullptr; }
};

// Calls a method and turns the context until the reply arrives.
MethodReply call_method(GDBusConnection* bus, const std::string& destination, const std::string& path,
                        const std::string& interface, const std::string& method, GVariant* parameters);
// org.freedesktop.DBus.Properties.Get; the unboxed value, or null.
VariantPtr get_property(GDBusConnection* bus, const std::string& destination, const std::string& path,
                        const std::string& interface, const std::string& name);

// The owner of a name on the bus, once it has one.
std::optional<std::string> wait_for_name_owner(GDBusConnection* bus, const std::string& name);

// A StatusNotifierWatcher that records what registers with it.
class FakeWatcher {
 public:
  explicit FakeWatcher(const PrivateBus& bus);
  ~FakeWatcher();  // leaves the bus, so the name vanishes
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  struct Registration {
    std::string service;
    std::string sender;
  };
  const std::vector<Registration>& registrations() const { return registrations_; }
  bool wait_for_registrations(std::size_t count);

 private:
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError**, gpointer self);

  ObjectPtr<GDBusConnection> bus_;
  fw::glib::NodeInfoPtr node_;
  guint object_id_ = 0;
  std::vector<Registration> registrations_;
};

// Counts one signal from one sender and object.
class SignalCounter {
 public:
  SignalCounter(GDBusConnection* bus, const std::string& sender, const std::string& path,
                const std::string& interface, const std::string& signal);
  ~SignalCounter();
  SignalCounter(const SignalCounter&) = delete;
  SignalCounter& operator=(const SignalCounter&) = delete;
  int count() const { return count_; }

 private:
  GDBusConnection* bus_;
  guint id_ = 0;
  int count_ = 0;
};

// A program started with extra environment; its stdout and stderr go to a
// file. Killed (by its pid) if it still runs when the object goes.
class ChildProgram {
 public:
  ChildProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Turns the context until the program ends; its exit code, or nothing
  // when it still runs at the guard or was ended by a signal.
  std::optional<int> wait_for_exit();
  bool running() const { return !exited_; }
  std::string pid() const;
  std::string output() const;

 private:
  std::filesystem::path log_;
  ObjectPtr<GSubprocess> process_;
  bool exited_ = false;
};

using TempFolder = testing_support::TempFolder;

}  // namespace tray_tests
