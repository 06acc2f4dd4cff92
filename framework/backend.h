// The seam between the framework's core and a windowing backend (GTK on
// Linux; a headless one in tests). The core calls it; the backend calls back
// through BackendHost for page calls, window events and tray events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/command.h"
#include "framework/context.h"
#include "framework/tray.h"
#include "framework/window.h"

namespace fw {

struct PhysicalSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};
struct PhysicalPosition {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// A window as the windowing system reports it, in physical pixels.
struct WindowStatus {
  std::string title;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  bool closable = true;
  bool enabled = true;
  bool always_on_top = false;
  bool maximizable = true;
  bool minimizable = true;
  bool dark_theme = false;
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  PhysicalPosition inner_position;
  PhysicalPosition outer_position;
  double scale_factor = 1.0;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  PhysicalSize work_area_size;
  PhysicalPosition work_area_position;
  double scale_factor = 1.0;
};

// The monitors around a window, which of them holds it and which is the
// primary one (indexes into `monitors`), and the pointer's position.
struct ScreenStatus {
  std::vector<MonitorInfo> monitors;
  std::optional<std::size_t> current;
  std::optional<std::size_t> primary;
  std::optional<PhysicalPosition> cursor;
};

// What the backend calls on the core. All calls come on the event loop.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // A page call arrived: `invoke_key` as the page sent it.
  virtual void handle_page_call(CommandCall call, const std::string& invoke_key) = 0;
  virtual void handle_window_event(const std::string& label, WindowEvent& event) = 0;
  // The asset for a page request, or nothing (answered as a missing file).
  virtual std::optional<std::vector<std::uint8_t>> load_asset(std::string_view key) = 0;
  // A link the user followed, or a window a page asked for, away from the
  // app's pages: it goes to the desktop's handler, never into a web view.
  virtual void open_outside(const std::string& address) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the event loop on the calling thread until quit(); `on_ready` runs
  // once on the loop as soon as it turns. Returns the exit code given to quit().
  virtual int run(BackendHost& host, std::function<void()> on_ready) = 0;
  virtual void quit(int code) = 0;
  virtual bool on_loop_thread() const = 0;
  // False once the loop has ended and nothing will run the task.
  virtual bool post(std::function<void()> task) = 0;

  // Windows (called on the loop).
  virtual Result<void> create_window(const WindowConfig& config, const std::string& init_script) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual Result<void> show_window(const std::string& label) = 0;
  virtual Result<void> hide_window(const std::string& label) = 0;
  virtual Result<void> focus_window(const std::string& label) = 0;
  // The desktop's permission to take the focus (an xdg-activation token or a
  // startup-notification id, from a launch handed over or a notification
  // clicked): the next focus request presents its window with it; a token
  // serves once. Empty clears it.
  virtual void set_activation_token(std::string token) { (void)token; }
  virtual Result<bool> is_window_visible(const std::string& label) = 0;
  // Asks the window to close as its close button does: the request reaches
  // the host as CloseRequested, and the window closes only if none refuses.
  virtual Result<void> request_close(const std::string& label) = 0;
  virtual Result<WindowStatus> window_status(const std::string& label) = 0;
  virtual Result<ScreenStatus> screen_status(const std::string& label) = 0;

  // Delivers an event to the page of every web view (called on the loop).
  virtual void deliver_event(const std::string& name, const Json& payload) = 0;
  // Delivers an event to the page of that window only (called on the loop).
  virtual void deliver_event_to(const std::string& label, const std::string& name,
                                const Json& payload) = 0;

  // Tray icons (called on the loop).
  virtual Result<std::unique_ptr<TrayIconBackend>> create_tray_icon(const AppRef& app,
                                                                   const TrayIconAttributes& attributes) = 0;
};

// What tools outside the application may do with its web views; decided at
// start, since a web view can be put under automation only when it is made.
struct DeveloperAccess {
  // A WebDriver session may drive the first window's web view; the session
  // learns the application by this name and the context's version.
  bool automation = false;
  std::string automation_name;
  // Whether WEBKIT_INSPECTOR_SERVER and WEBKIT_INSPECTOR_HTTP_SERVER are
  // honoured; without it (and without automation) they are cleared before
  // the first web view exists, so no inspector port opens.
  bool inspector_environment = false;
};

// The backend of this platform (GTK + WebKitGTK).
std::unique_ptr<Backend> make_platform_backend(const AppContext& context,
                                               const DeveloperAccess& access = {});

}  // namespace fw
