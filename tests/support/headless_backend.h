// A backend without a display for tests: its event loop runs on a thread of
// the test's choosing, windows and tray icons are records, and events sent
// to pages are kept for inspection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "framework/app.h"

namespace testing_support {

struct DeliveredEvent {
  std::string name;
  fw::Json payload;
};

// An event sent to the page of one window only.
struct TargetedEvent {
  std::string label;
  std::string name;
  fw::Json payload;
};

struct FakeTray {
  std::string id;
  std::string tooltip;
  fw::TrayIconAttributes attributes;
  bool fail_tooltip = false;
};

class HeadlessBackend final : public fw::Backend {
 public:
  int run(fw::BackendHost& host, std::function<void()> on_ready) override;
  void quit(int code) override;
  bool on_loop_thread() const override;
  bool post(std::function<void()> task) override;

  fw::Result<void> create_window(const fw::WindowConfig& config, const std::string& init_script) override;
  bool has_window(const std::string& label) const override;
  fw::Result<void> show_window(const std::string& label) override;
  fw::Result<void> hide_window(const std::string& label) override;
  fw::Result<void> focus_window(const std::string& label) override;
  fw::Result<bool> is_window_visible(const std::string& label) override;
  fw::Result<void> request_close(const std::string& label) override;
  fw::Result<fw::WindowStatus> window_status(const std::string& label) override;
  fw::Result<fw::ScreenStatus> screen_status(const std::string& label) override;
  void deliver_event(const std::string& name, const fw::Json& payload) override;
  void deliver_event_to(const std::string& label, const std::string& name,
                        const fw::Json& payload) override;
  fw::Result<std::unique_ptr<fw::TrayIconBackend>> create_tray_icon(
      const fw::AppRef& app, const fw::TrayIconAttributes& attributes) override;

  // Inspection (thread-safe).
  std::vector<DeliveredEvent> delivered_events() const;
  std::vector<std::shared_ptr<FakeTray>> trays() const;
  bool window_visible(const std::string& label) const;
  int focus_count(const std::string& label) const;
  // The activation token each focus request of that window carried ("" for none).
  std::vector<std::string> focus_tokens(const std::string& label) const;
  void set_activation_token(std::string token) override;
  std::vector<TargetedEvent> targeted_events() const;
  // What the window manager would change: a minimized or unfocused window.
  void set_minimized(const std::string& label, bool minimized);
  void set_focused(const std::string& label, bool focused);
  fw::BackendHost* host() const { return host_; }
  bool fail_tray_creation = false;

 private:
  std::string activation_token_;
  struct FakeWindow {
    bool visible = false;
    int focus_count = 0;
    std::vector<std::string> focus_tokens;
    bool minimized = false;
    bool focused = false;
    std::string title;
    double width = 0;
    double height = 0;
  };
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::thread::id loop_thread_;
  bool quitting_ = false;
  bool ended_ = false;
  int exit_code_ = 0;
  fw::BackendHost* host_ = nullptr;
  std::map<std::string, FakeWindow> windows_;
  std::vector<DeliveredEvent> events_;
  std::vector<TargetedEvent> targeted_events_;
  std::vector<std::shared_ptr<FakeTray>> trays_;
};

// An application on a HeadlessBackend whose loop runs on a background thread
// for the fixture's life. Windows of the context are created before the
// constructor returns, then the start-up hook (if any) has run.
class TestApp {
 public:
  explicit TestApp(fw::AppBuilder builder = {}, fw::AppContext context = default_context());
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  const fw::AppRef& app() const { return app_; }
  HeadlessBackend& backend() { return *backend_; }

  // Delivers a page call as the web view would, waiting for its answer.
  fw::Result<fw::Json> call_from_page(const std::string& command, fw::Json args,
                                      const std::string& label = "main", std::string invoke_key = "");
  // Runs `task` on the loop and waits.
  void on_loop(std::function<void()> task);
  int exit_code() const { return exit_code_.load(); }
  bool loop_ended() const;

  static fw::AppContext default_context();
  // A builder with the plugins the start-up hook relies on (deep links).
  static fw::AppBuilder shell_builder();

 private:
  HeadlessBackend* backend_ = nullptr;
  fw::AppRef app_;
  std::thread loop_;
  std::atomic<int> exit_code_{-1};  // written by the loop thread when it ends
};

}  // namespace testing_support
