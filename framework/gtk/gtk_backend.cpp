// GTK 3 + WebKitGTK backend: the event loop, the configured windows with
// their web views, pages served from the asset table through the app's own
// URI scheme, the script message bridge, and events to the pages.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "framework/backend.h"
#include "framework/base_folders.h"
#include "framework/gtk/glib_handles.h"
#include "framework/gtk/gtk_tray.h"
#include "framework/gtk/hidden_page_timers.h"
#include "framework/gtk/page_notifications.h"
#include "framework/gtk/uri_scheme.h"
#include "framework/plugins/notification_plugin.h"

namespace fw {
namespace {

constexpr const char* kMessageHandler = "talvexia";

struct GObjectDeleter {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

class GtkBackend;

// One window and its web view. Every handler on the window, the view and the
// content manager receives this state, and all of them are disconnected when
// it goes: the content manager, and whoever else holds a reference to it or
// to the view, can outlive the window.
struct WindowState {
  GtkBackend* backend = nullptr;
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK while the window lives
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content_manager;

  WindowState() = default;
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;
  ~WindowState() {
    if (content_manager) g_signal_handlers_disconnect_by_data(content_manager.get(), this);
    if (view) g_signal_handlers_disconnect_by_data(view, this);
    if (window) g_signal_handlers_disconnect_by_data(window, this);
  }
};

// The web view's storage under the app's data folder. Without one it lasts
// only this session: a folder under /tmp could be made beforehand by anyone.
GObjectPtr<WebKitWebsiteDataManager> make_website_data_manager(const std::string& identifier) {
  auto data_folder = resolve_base_folder(BaseFolder::AppData, identifier);
  if (!data_folder) {
    std::fprintf(stderr, "the web view keeps no storage after this session: %s\n",
                 data_folder.error().c_str());
    return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
  }
  const auto folder = data_folder.value() / "webview";
  const auto cache = folder / "cache";
  return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
      "base-data-directory", folder.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

class GtkBackend final : public Backend {
 public:
  GtkBackend(const AppContext& context, DeveloperAccess access)
      : identifier_(context.identifier),
        version_(context.version),
        access_(std::move(access)),
        loop_thread_(std::this_thread::get_id()),
        default_icon_(context.default_window_icon) {}

  ~GtkBackend() override {
    for (auto& session : automation_sessions_)
      g_signal_handlers_disconnect_by_data(session.get(), this);
    if (web_context_) g_signal_handlers_disconnect_by_data(web_context_.get(), this);
    // Windows still open go with the backend: their views hold the web context,
    // whose scheme handler calls the host.
    for (auto& [label, state] : windows_) {
      GtkWidget* window = state->window;
      state.reset();  // disconnects first, so destroying reports nothing
      if (on_loop_thread()) gtk_widget_destroy(window);
    }
  }

  int run(BackendHost& host, std::function<void()> on_ready) override {
    host_ = &host;
    prepare_webkit_environment();
    // Asked now, so the answer is in by the time the first web process starts.
    auto notification_check =
        std::make_unique<NotificationServiceCheck>(&notification_service_answers);
    notification_check->start();
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "cannot open the display: is DISPLAY or WAYLAND_DISPLAY set?\n");
      ended_ = true;
      return 1;
    }
    make_web_context(std::move(notification_check));
    auto* ready = new std::function<void()>(std::move(on_ready));
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // A session ending (or Ctrl+C in a terminal) ends the app like "quit".
    std::vector<guint> signal_sources;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      signal_sources.push_back(g_unix_signal_add(
          signal_number,
          [](gpointer self) -> gboolean {
            static_cast<GtkBackend*>(self)->quit(0);
            return G_SOURCE_CONTINUE;
          },
          this));
    }
    running_ = true;
    gtk_main();
    running_ = false;
    ended_ = true;
    for (guint source : signal_sources) g_source_remove(source);
    return exit_code_;
  }

  void quit(int code) override {
    exit_code_ = code;
    if (running_) gtk_main_quit();
  }

  bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }

  bool post(std::function<void()> task) override {
    if (ended_) return false;
    glib::invoke_on_main_context(std::move(task));
    return true;
  }

  Result<void> create_window(const WindowConfig& config, const std::string& init_script) override {
    if (windows_.count(config.label)) return make_error("a window labelled " + config.label + " already exists");
    auto state = std::make_unique<WindowState>();
    state->backend = this;
    state->label = config.label;
    state->content_manager.reset(webkit_user_content_manager_new());
    // The bridge and its invoke key go into the top frame of the app's own pages only.
    const std::string own_pages = app_page_pattern();
    const char* const allow_list[] = {own_pages.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(state->content_manager.get(), script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(state->content_manager.get(),
                                                                            kMessageHandler, nullptr);
    g_signal_connect(state->content_manager.get(),
                     (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                     G_CALLBACK(&GtkBackend::on_script_message), state.get());

    state->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(state->window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(state->window), static_cast<int>(config.width),
                                static_cast<int>(config.height));
    gtk_window_set_resizable(GTK_WINDOW(state->window), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(state->window), config.decorations);
    if (config.center) gtk_window_set_position(GTK_WINDOW(state->window), GTK_WIN_POS_CENTER);
    set_window_icon(GTK_WINDOW(state->window));

    // Only the first window's view is offered to an automation session.
    const bool automated = access_.automation && !automated_view_;
    state->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
        state->content_manager.get(), "is-controlled-by-automation", automated, nullptr));
    if (automated) {
      automated_view_ = state->view;
      // The driver closes its view when the session ends and counts the
      // session ended only once the view is gone: end the app as "quit" does.
      g_signal_connect(state->view, "close", G_CALLBACK(&GtkBackend::on_view_close), state.get());
    }
    WebKitSettings* settings = webkit_web_view_get_settings(state->view);
    if (std::getenv("TALVEXIA_CONSOLE_TO_STDOUT")) {
      webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    // A small window of text and icons paints faster on the CPU than through a
    // GL compositor, which without a GPU is Mesa's software renderer.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The window spends most of its life hidden, its socket's timers running.
    if (!keep_hidden_page_timers_on_time(settings))
      std::fprintf(stderr, "this WebKit cannot keep a hidden page's timers on time\n");
    answer_page_notifications(state->view);
    gtk_container_add(GTK_CONTAINER(state->window), GTK_WIDGET(state->view));
    g_signal_connect(state->view, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy),
                     state.get());
    g_signal_connect(state->view, "create", G_CALLBACK(&GtkBackend::on_create), state.get());

    g_signal_connect(state->window, "delete-event", G_CALLBACK(&GtkBackend::on_delete), state.get());
    g_signal_connect(state->window, "destroy", G_CALLBACK(&GtkBackend::on_destroy), state.get());
    g_signal_connect(state->window, "focus-in-event", G_CALLBACK(&GtkBackend::on_focus_in), state.get());
    g_signal_connect(state->window, "focus-out-event", G_CALLBACK(&GtkBackend::on_focus_out), state.get());

    std::string url = std::string(kAppScheme) + "://localhost/" + config.url;
    webkit_web_view_load_uri(state->view, url.c_str());
    if (config.visible) {
      gtk_widget_show_all(state->window);
      if (config.focus) gtk_window_present(GTK_WINDOW(state->window));
    } else {
      gtk_widget_show(GTK_WIDGET(state->view));
    }
    windows_.emplace(config.label, std::move(state));
    return {};
  }

  void set_activation_token(std::string token) override { activation_token_ = std::move(token); }

  bool has_window(const std::string& label) const override { return windows_.count(label) > 0; }

  Result<void> show_window(const std::string& label) override {
    auto* w = find(label);
    if (!w) return missing(label);
    gtk_widget_show_all(w->window);
    return {};
  }
  Result<void> hide_window(const std::string& label) override {
    auto* w = find(label);
    if (!w) return missing(label);
    gtk_widget_hide(w->window);
    return {};
  }
  Result<void> focus_window(const std::string& label) override {
    auto* w = find(label);
    if (!w) return missing(label);
    // GTK hands the startup id to the compositor as the xdg-activation token
    // of the next present; the compositor honours a token only once.
    const std::string token = std::exchange(activation_token_, {});
    if (!token.empty()) gtk_window_set_startup_id(GTK_WINDOW(w->window), token.c_str());
    gtk_window_present(GTK_WINDOW(w->window));
    return {};
  }
  Result<bool> is_window_visible(const std::string& label) override {
    auto* w = find(label);
    if (!w) return missing(label);
    return static_cast<bool>(gtk_widget_get_visible(w->window));
  }

  void deliver_event(const std::string& name, const Json& payload) override {
    for (auto& [label, w] : windows_) deliver_to_page(*w, name, payload);
  }

  void deliver_event_to(const std::string& label, const std::string& name,
                        const Json& payload) override {
    if (auto* w = find(label)) deliver_to_page(*w, name, payload);
  }

  Result<void> request_close(const std::string& label) override {
    auto* w = find(label);
    if (!w) return missing(label);
    // The same road as the close button's delete-event, without waiting for GTK's idle.
    WindowEvent event(WindowEventKind::CloseRequested);
    host_->handle_window_event(label, event);
    if (event.close_refused()) return {};
    if (auto* still = find(label))
      gtk_widget_destroy(still->window);  // on_destroy forgets the window
    return {};
  }

  Result<WindowStatus> window_status(const std::string& label) override {
    auto* w = find(label);
    if (!w) return missing(label);
    GtkWindow* window = GTK_WINDOW(w->window);
    GdkWindow* surface = gtk_widget_get_window(w->window);  // null until the window is realized
    const GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState(0);
    const int scale = gtk_widget_get_scale_factor(w->window);
    WindowStatus status;
    const char* title = gtk_window_get_title(window);
    status.title = title ? title : "";
    status.visible = gtk_widget_get_visible(w->window);
    status.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    status.maximized = gtk_window_is_maximized(window);
    status.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    status.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
    status.focused = gtk_window_is_active(window);
    status.decorated = gtk_window_get_decorated(window);
    status.resizable = gtk_window_get_resizable(window);
    status.maximizable = status.resizable;  // GTK maximizes only resizable windows
    status.minimizable = true;              // every normal toplevel can be iconified
    status.closable = gtk_window_get_deletable(window);
    status.enabled = gtk_widget_is_sensitive(w->window);
    status.dark_theme = prefers_dark_theme();
    status.scale_factor = scale;
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    status.inner_size = {std::int64_t(width) * scale, std::int64_t(height) * scale};
    status.outer_size = status.inner_size;
    if (surface) {
      int x = 0, y = 0;
      gdk_window_get_origin(surface, &x, &y);
      status.inner_position = {std::int64_t(x) * scale, std::int64_t(y) * scale};
      GdkRectangle frame{};
      gdk_window_get_frame_extents(surface, &frame);
      status.outer_position = {std::int64_t(frame.x) * scale, std::int64_t(frame.y) * scale};
      status.outer_size = {std::int64_t(frame.width) * scale, std::int64_t(frame.height) * scale};
    }
    return status;
  }

  Result<ScreenStatus> screen_status(const std::string& label) override {
    auto* w = find(label);
    if (!w) return missing(label);
    GdkDisplay* display = gtk_widget_get_display(w->window);
    GdkWindow* surface = gtk_widget_get_window(w->window);
    GdkMonitor* current = surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    ScreenStatus screen;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      if (!monitor) continue;
      GdkRectangle geometry{}, work_area{};
      gdk_monitor_get_geometry(monitor, &geometry);
      gdk_monitor_get_workarea(monitor, &work_area);
      const std::int64_t scale = gdk_monitor_get_scale_factor(monitor);
      MonitorInfo info;
      if (const char* model = gdk_monitor_get_model(monitor); model && *model) info.name = model;
      info.size = {geometry.width * scale, geometry.height * scale};
      info.position = {geometry.x * scale, geometry.y * scale};
      info.work_area_size = {work_area.width * scale, work_area.height * scale};
      info.work_area_position = {work_area.x * scale, work_area.y * scale};
      info.scale_factor = static_cast<double>(scale);
      if (monitor == current) screen.current = screen.monitors.size();
      if (monitor == primary) screen.primary = screen.monitors.size();
      screen.monitors.push_back(std::move(info));
    }
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      const std::int64_t scale = gtk_widget_get_scale_factor(w->window);
      screen.cursor = PhysicalPosition{x * scale, y * scale};
    }
    return screen;
  }

  Result<std::unique_ptr<TrayIconBackend>> create_tray_icon(const AppRef& app,
                                                           const TrayIconAttributes& attributes) override {
    return make_gtk_tray_icon(app, attributes);
  }

 private:
  WindowState* find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }
  static Error missing(const std::string& label) { return make_error("window " + label + " not found"); }

  static void deliver_to_page(WindowState& w, const std::string& name, const Json& payload) {
    // A page that is not the app's own could define the receiver itself.
    const char* uri = webkit_web_view_get_uri(w.view);
    if (!uri || !is_app_page(uri)) return;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "name", "s", name.c_str());
    g_variant_dict_insert(&dict, "payload", "s",
                          payload.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    webkit_web_view_call_async_javascript_function(
        w.view,
        "const i = window.__TALVEXIA_INTERNALS__; if (i) i.dispatch(name, JSON.parse(payload));",
        -1, g_variant_dict_end(&dict), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // The desktop's choice: the dark variant asked for, or a theme named dark.
  static bool prefers_dark_theme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean prefer_dark = FALSE;
    g_autofree gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme, nullptr);
    if (prefer_dark) return true;
    if (!theme) return false;
    g_autofree gchar* lower = g_ascii_strdown(theme, -1);
    return std::strstr(lower, "dark") != nullptr;
  }

  // Before the notification check's thread starts: changing the environment
  // while another thread reads it is undefined.
  void prepare_webkit_environment() const {
    if (!access_.inspector_environment && !access_.automation) {
      // WebKit opens an unauthenticated inspector port when these are set.
      g_unsetenv("WEBKIT_INSPECTOR_SERVER");
      g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }
    // With acceleration off, sharing frames as GPU buffers only costs start-up
    // time (an EGL display, in software without a GPU); a user's own choice
    // stands. A driven app renders the same way: tests capture its window from
    // the X server, since WebDriver's page screenshots never finish here.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  }

  void make_web_context(std::unique_ptr<NotificationServiceCheck> notification_check) {
    auto data = make_website_data_manager(identifier_);
    web_context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    register_app_scheme(web_context_.get(), *host_);
    answer_initial_notification_permission(web_context_.get(), std::move(notification_check));
    if (access_.automation) {
      webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
      g_signal_connect(web_context_.get(), "automation-started",
                       G_CALLBACK(&GtkBackend::on_automation_started), this);
    }
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->access_.automation_name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(self->version_.major),
                                        static_cast<guint64>(self->version_.minor),
                                        static_cast<guint64>(self->version_.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkBackend::on_create_automated_view),
                     self);
    self->automation_sessions_.emplace_back(WEBKIT_AUTOMATION_SESSION(g_object_ref(session)));
  }

  // A single-window application: every browsing context the session asks for is the main view.
  static WebKitWebView* on_create_automated_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkBackend*>(data)->automated_view_;
  }

  // Pages stay the app's own: other addresses the user follows go to the
  // desktop's handler, everything else is refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    NavigationKind kind = NavigationKind::Other;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      kind = NavigationKind::NewWindow;
    else if (webkit_navigation_action_get_navigation_type(action) ==
             WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
      kind = NavigationKind::LinkClicked;
    if (static_cast<WindowState*>(data)->backend->follow(action, kind))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // window.open and the like: never a second web view.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    static_cast<WindowState*>(data)->backend->follow(action, NavigationKind::NewWindow);
    return nullptr;
  }

  // True when the navigation may load in the view.
  bool follow(WebKitNavigationAction* action, NavigationKind kind) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri ? uri : "";
    switch (navigation_verdict(address, kind)) {
      case NavigationVerdict::Load:
        return true;
      case NavigationVerdict::OpenOutside:
        host_->open_outside(address);
        return false;
      case NavigationVerdict::Refuse:
        return false;
    }
    return false;
  }

  static void on_view_close(WebKitWebView*, gpointer data) {
    static_cast<WindowState*>(data)->backend->quit(0);
  }

  void set_window_icon(GtkWindow* window) {
    if (!default_icon_ || default_icon_->rgba.empty()) return;
    const Icon& icon = *default_icon_;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }

  // The window's events, for the host; `data` is the window's state.
  static void report(gpointer data, WindowEvent& event) {
    auto* state = static_cast<WindowState*>(data);
    state->backend->host_->handle_window_event(state->label, event);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    WindowEvent event(WindowEventKind::CloseRequested);
    report(data, event);
    return event.close_refused() ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    GtkBackend* self = state->backend;
    const std::string label = state->label;
    if (self->automated_view_ == state->view) self->automated_view_ = nullptr;
    WindowEvent event(WindowEventKind::Destroyed);
    report(data, event);
    self->windows_.erase(label);  // disconnects every handler that has the state
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    WindowEvent event(WindowEventKind::Focused);
    report(data, event);
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    WindowEvent event(WindowEventKind::Unfocused);
    report(data, event);
    return FALSE;
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    handle_script_message(*state->backend->host_, state->label,
                          webkit_web_view_get_uri(state->view), value, reply);
    return TRUE;
  }

  std::string identifier_;
  SemanticVersion version_;
  DeveloperAccess access_;
  WebKitWebView* automated_view_ = nullptr;  // owned by its window
  std::vector<GObjectPtr<WebKitAutomationSession>>
      automation_sessions_;  // held to disconnect from them
  std::thread::id loop_thread_;
  std::optional<Icon> default_icon_;
  BackendHost* host_ = nullptr;
  GObjectPtr<WebKitWebContext> web_context_;
  std::map<std::string, std::unique_ptr<WindowState>> windows_;
  std::atomic<bool> running_{false};
  std::atomic<bool> ended_{false};
  int exit_code_ = 0;
  std::string activation_token_;  // event loop only
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend(const AppContext& context,
                                               const DeveloperAccess& access) {
  return std::make_unique<GtkBackend>(context, access);
}

}  // namespace fw
