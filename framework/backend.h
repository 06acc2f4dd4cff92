// The seam between the framework's core and a windowing backend (GTK on
// Linux; a headless one in tests). The core calls it; the backend calls back
// through BackendHost for page calls, window events and tray events.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/command.h"
#include "framework/context.h"
#include "framework/tray.h"
#include "framework/window.h"

namespace fw {

// What the backend calls on the core. All calls come on the event loop.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // A page call arrived: `invoke_key` as the page sent it.
  virtual void handle_page_call(CommandCall call, const std::string& invoke_key) = 0;
  virtual void handle_window_event(const std::string& label, WindowEvent& event) = 0;
  // The asset for a page request, or nothing (answered as a missing file).
  virtual std::optional<std::vector<std::uint8_t>> load_asset(std::string_view key) = 0;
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
  virtual Result<bool> is_window_visible(const std::string& label) = 0;

  // Delivers an event to the page of every web view (called on the loop).
  virtual void deliver_event(const std::string& name, const Json& payload) = 0;

  // Tray icons (called on the loop).
  virtual Result<std::unique_ptr<TrayIconBackend>> create_tray_icon(const AppRef& app,
                                                                   const TrayIconAttributes& attributes) = 0;
};

// The backend of this platform (GTK + WebKitGTK).
std::unique_ptr<Backend> make_platform_backend(const AppContext& context);

}  // namespace fw
