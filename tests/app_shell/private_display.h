// An X server of the test's own (Xvfb), so that programs under test neither
// share pointer grabs with tests running beside them nor touch a real display.
#pragma once

#include <gio/gio.h>

#include <string>

#include "framework/gtk/glib_handles.h"

namespace tray_tests {

class PrivateDisplay {
 public:
  PrivateDisplay();  // returns once the server accepts clients
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // The value for DISPLAY, e.g. ":5".
  const std::string& name() const { return name_; }

 private:
  fw::glib::ObjectPtr<GSubprocess> server_;
  std::string name_;
};

}  // namespace tray_tests
