/*
 * Runs a task queue as the event loop and keeps windows, trays and events as plain records that
 * tests can read from other threads. One mutex guards the queue and the records, and it is
 * released while a task or a window event handler runs, so these may call back into the backend.
 * TestApp builds an application on top, runs its loop on a second thread and hands work over by
 * posting. It must be quit before it can be joined, which its destructor sees to.
 */
#include "support/headless_backend.h"

#include <future>
#include <stdexcept>
#include <utility>

#include "framework/app_inner.h"
#include "framework/plugins/plugins.h"

namespace testing_support {
namespace {

// Writes into the record that the backend also lists, under the backend's own mutex. It holds that
// mutex by reference, so it must not outlive the HeadlessBackend.
class FakeTrayBackend final : public fw::TrayIconBackend {
 public:
  explicit FakeTrayBackend(std::shared_ptr<FakeTray> tray, std::mutex& mutex) : tray_(std::move(tray)), mutex_(mutex) {}
  fw::Result<void> set_tooltip(const std::string& tooltip) override {
    std::lock_guard lock(mutex_);
    if (tray_->fail_tooltip) return fw::make_error("the tray refused the tooltip");
    tray_->tooltip = tooltip;
    return {};
  }

 private:
  std::shared_ptr<FakeTray> tray_;
  std::mutex& mutex_;
};

}  // namespace

int HeadlessBackend::run(fw::BackendHost& host, std::function<void()> on_ready) {
  {
    std::lock_guard lock(mutex_);
    host_ = &host;
    loop_thread_ = std::this_thread::get_id();
    // Goes to the front because tasks may have been posted before the loop started; start-up has
    // to run ahead of them.
    queue_.push_front(std::move(on_ready));
  }
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
      // Quitting is checked before the queue, so tasks still waiting when quit() is called are
      // dropped, while the one already running finishes.
      if (quitting_) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the mutex, since a task may post, quit or change windows, and the mutex is not
    // recursive.
    task();
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  queue_.clear();
  return exit_code_;
}

// Callable from another thread or from a task on the loop. With several calls before the loop
// ends, the last code is the one run() returns.
void HeadlessBackend::quit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
  quitting_ = true;
  wake_.notify_all();
}

bool HeadlessBackend::on_loop_thread() const {
  std::lock_guard lock(mutex_);
  // Before run() the stored id is a default one, which matches no running thread, so the answer is
  // false.
  return std::this_thread::get_id() == loop_thread_;
}

bool HeadlessBackend::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // Refuses from the moment of quit(), even while the last task is still running. Before run() it
  // accepts, and the task waits for the loop to start.
  if (ended_ || quitting_) return false;
  queue_.push_back(std::move(task));
  wake_.notify_all();
  return true;
}

fw::Result<void> HeadlessBackend::create_window(const fw::WindowConfig& config, const std::string&) {
  std::lock_guard lock(mutex_);
  windows_[config.label].visible = config.visible;
  // A window created hidden does not start focused: visible = false with focus = true gives false.
  windows_[config.label].focused = config.visible && config.focus;
  windows_[config.label].title = config.title;
  windows_[config.label].width = config.width;
  windows_[config.label].height = config.height;
  return {};
}

bool HeadlessBackend::has_window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  return windows_.count(label) > 0;
}

fw::Result<void> HeadlessBackend::show_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return fw::make_error("window " + label + " not found");
  it->second.visible = true;
  return {};
}

fw::Result<void> HeadlessBackend::hide_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return fw::make_error("window " + label + " not found");
  it->second.visible = false;
  return {};
}

fw::Result<void> HeadlessBackend::focus_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return fw::make_error("window " + label + " not found");
  // Each successful focus adds one to the count and one entry to the list, an empty token
  // included, so the two stay in step.
  ++it->second.focus_count;
  it->second.focus_tokens.push_back(std::exchange(activation_token_, {}));  // a token serves once
  it->second.focused = true;
  return {};
}

fw::Result<bool> HeadlessBackend::is_window_visible(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return fw::make_error("window " + label + " not found");
  return it->second.visible;
}

void HeadlessBackend::deliver_event(const std::string& name, const fw::Json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({name, payload});
}

void HeadlessBackend::deliver_event_to(const std::string& label, const std::string& name,
                                       const fw::Json& payload) {
  std::lock_guard lock(mutex_);
  // An event for an unknown window is dropped without an error.
  if (windows_.count(label)) targeted_events_.push_back({label, name, payload});
}

fw::Result<void> HeadlessBackend::request_close(const std::string& label) {
  if (!has_window(label)) return fw::make_error("window " + label + " not found");
  // As GTK's delete-event: the host may refuse; otherwise the window goes.
  fw::WindowEvent request(fw::WindowEventKind::CloseRequested);
  // Called without holding the mutex, because a handler may come back to hide or query this very
  // window. The record is erased only after the Destroyed event, so handlers still find it.
  host_->handle_window_event(label, request);
  if (request.close_refused()) return {};
  fw::WindowEvent destroyed(fw::WindowEventKind::Destroyed);
  host_->handle_window_event(label, destroyed);
  std::lock_guard lock(mutex_);
  windows_.erase(label);
  return {};
}

fw::Result<fw::WindowStatus> HeadlessBackend::window_status(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return fw::make_error("window " + label + " not found");
  const FakeWindow& w = it->second;
  fw::WindowStatus status;
  status.title = w.title;
  status.visible = w.visible;
  status.minimized = w.minimized;
  status.focused = w.focused;
  status.inner_size = {static_cast<std::int64_t>(w.width), static_cast<std::int64_t>(w.height)};
  // The fake windows have no frame, so outer and inner size are equal.
  status.outer_size = status.inner_size;
  return status;
}

fw::Result<fw::ScreenStatus> HeadlessBackend::screen_status(const std::string& label) {
  // The label is only checked for existence; each known window gets the same single monitor, index
  // 0, as both current and primary.
  if (!has_window(label)) return fw::make_error("window " + label + " not found");
  fw::MonitorInfo monitor;
  monitor.name = "headless";
  monitor.size = {1280, 1024};
  monitor.work_area_size = {1280, 1024};
  fw::ScreenStatus screen;
  screen.monitors.push_back(monitor);
  screen.current = 0;
  screen.primary = 0;
  screen.cursor = fw::PhysicalPosition{0, 0};
  return screen;
}

std::vector<TargetedEvent> HeadlessBackend::targeted_events() const {
  std::lock_guard lock(mutex_);
  return targeted_events_;
}

void HeadlessBackend::set_minimized(const std::string& label, bool minimized) {
  std::lock_guard lock(mutex_);
  // An unknown label is ignored here, unlike in the calls that return a Result.
  if (auto it = windows_.find(label); it != windows_.end()) it->second.minimized = minimized;
}

void HeadlessBackend::set_focused(const std::string& label, bool focused) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) it->second.focused = focused;
}

fw::Result<std::unique_ptr<fw::TrayIconBackend>> HeadlessBackend::create_tray_icon(
    const fw::AppRef&, const fw::TrayIconAttributes& attributes) {
  std::lock_guard lock(mutex_);
  if (fail_tray_creation) return fw::make_error("no tray host");
  auto tray = std::make_shared<FakeTray>();
  tray->id = attributes.id;
  tray->tooltip = attributes.tooltip;
  tray->attributes = attributes;
  trays_.push_back(tray);
  // The record is shared between the list and the returned icon, so a test can still read it after
  // the application has dropped its icon.
  return std::unique_ptr<fw::TrayIconBackend>(std::make_unique<FakeTrayBackend>(tray, mutex_));
}

std::vector<DeliveredEvent> HeadlessBackend::delivered_events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::shared_ptr<FakeTray>> HeadlessBackend::trays() const {
  std::lock_guard lock(mutex_);
  // Copies the pointers, not the records, so a tooltip changed later is visible through a list
  // fetched earlier.
  return trays_;
}

bool HeadlessBackend::window_visible(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  // False for a hidden window and for one that does not exist.
  return it != windows_.end() && it->second.visible;
}

void HeadlessBackend::set_activation_token(std::string token) {
  std::lock_guard lock(mutex_);
  activation_token_ = std::move(token);
}

std::vector<std::string> HeadlessBackend::focus_tokens(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? std::vector<std::string>{} : it->second.focus_tokens;
}

int HeadlessBackend::focus_count(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? 0 : it->second.focus_count;
}

fw::AppContext TestApp::default_context() {
  fw::AppContext context;
  context.product_name = "Talvexia";
  context.version_text = "1.6.19";
  context.version = *fw::parse_semantic_version("1.6.19");
  // Tests that look up the instance's lock and socket themselves have to use this same identifier.
  context.identifier = "ai.talvexia.windows";
  fw::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Talvexia";
  main.width = 400;
  main.height = 500;
  main.center = true;
  context.windows.push_back(main);
  context.plugin_settings = {{"deep-link", {{"desktop", {{"schemes", {"brisqueltane"}}}}}}};
  return context;
}

fw::AppBuilder TestApp::shell_builder() {
  fw::AppBuilder builder;
  fw::register_plugin(builder, fw::make_deep_link_plugin());
  return builder;
}

TestApp::TestApp(fw::AppBuilder builder, fw::AppContext context) {
  auto backend = std::make_unique<HeadlessBackend>();
  // Ownership moves into build_app below, so the pointer for the test's access is taken first.
  backend_ = backend.get();
  auto built = fw::build_app(std::move(builder), std::move(context), std::move(backend));
  if (!built) throw std::runtime_error("build_app failed: " + built.error());
  app_ = built.value().handle();
  std::promise<void> ready;
  auto ready_future = ready.get_future();
  fw::App app = built.value();
  // The thread holds its own copy of the handle. exit_code_ keeps its -1 until run_app_loop has
  // returned.
  loop_ = std::thread([this, app] { exit_code_ = fw::run_app_loop(app); });
  // The start-up hook runs first on the loop; a task posted now runs after it.
  while (!backend_->post([&ready] { ready.set_value(); })) std::this_thread::yield();
  // Start-up is finished after this. The wait is also needed because the posted task refers to the
  // local `ready`.
  ready_future.wait();
}

TestApp::~TestApp() {
  // Skipped when a quit has already been asked for, so the exit code given then is not overwritten
  // with 0. The join has to follow in either case, as destroying a joinable std::thread ends the
  // program.
  if (!loop_ended()) backend_->quit(0);
  loop_.join();
}

// Judged by whether post() refuses, so it turns true at quit(), possibly before the thread has
// ended; exit_code() tells when run_app_loop is over.
bool TestApp::loop_ended() const { return !backend_->post([] {}); }

// Must not be called from the loop thread, which would then wait for a task that only it can run.
// Because the caller waits, `task` may capture its locals by reference.
void TestApp::on_loop(std::function<void()> task) {
  std::promise<void> done;
  auto future = done.get_future();
  if (!backend_->post([&] {
        task();
        done.set_value();
      }))
    throw std::runtime_error("the loop has ended");
  future.wait();
}

fw::Result<fw::Json> TestApp::call_from_page(const std::string& command, fw::Json args, const std::string& label,
                                            std::string invoke_key) {
  // Shared with the responder, because a command may answer after its handler has returned and
  // on_loop is done.
  auto answer = std::make_shared<std::promise<fw::Result<fw::Json>>>();
  auto future = answer->get_future();
  // An empty key stands for the application's own, so a test passes one only to call with a
  // different key.
  if (invoke_key.empty()) invoke_key = app_.inner().invoke_key;
  on_loop([&] {
    fw::CommandCall call;
    call.name = command;
    call.payload = std::move(args);
    call.webview_label = label;
    call.responder = fw::CommandResponder([answer](fw::Result<fw::Json> reply) { answer->set_value(std::move(reply)); });
    backend_->host()->handle_page_call(std::move(call), invoke_key);
  });
  // Waits on the calling thread, not on the loop, which stays free to run whatever a late answer
  // still needs.
  return future.get();
}

}  // namespace testing_support
