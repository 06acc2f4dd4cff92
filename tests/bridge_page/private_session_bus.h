// A session bus of the test's own (GIO's GTestDBus, no services on it) for
// as long as the object lives: the process and the web views it starts
// talk to it instead of the desktop's.
#pragma once

#include <gio/gio.h>

#include <cstdlib>
#include <string>

#include "support/scoped_environment.h"

namespace testing_support {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    environment_.keep("DISPLAY");
    environment_.keep("DBUS_SESSION_BUS_ADDRESS");
    const char* display = std::getenv("DISPLAY");
    const std::string kept_display = display ? display : "";
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);  // sets DBUS_SESSION_BUS_ADDRESS, and clears DISPLAY
    if (display) setenv("DISPLAY", kept_display.c_str(), 1);
  }
  ~PrivateSessionBus() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  std::string address() const { return g_test_dbus_get_bus_address(bus_); }

 private:
  ScopedEnvironment environment_;
  GTestDBus* bus_ = nullptr;
};

}  // namespace testing_support
