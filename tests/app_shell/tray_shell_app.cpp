// Test program: the application's start-up hook on the real GTK backend,
// with the main window (400 x 500, no page assets) and a probe object on the
// session bus through which the tests read the window's state and do what a
// user or the page would (close the window, set the tray's tooltip).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <vector>

#include "framework/app.h"
#include "framework/gtk/glib_handles.h"
#include "framework/window.h"
#include "framework/plugins/plugins.h"
#include "lib/app_setup.h"
#include "lib/dispatcher.h"
#include "lib/main_window.h"
#include "support/headless_backend.h"

namespace {

constexpr const char kProbeName[] = "ai.talvexia.TrayShellProbe";
// GDBus checks calls against this description before they reach on_probe_call, so the handler can
// unpack its arguments without testing their types. A new method needs an entry both here and
// there.
constexpr const char kProbeXml[] = R"xml(<node>
  <interface name="ai.talvexia.TrayShellProbe">
    <method name="MainWindowVisible"><arg type="b" direction="out"/></method>
    <method name="MainWindowExists"><arg type="b" direction="out"/></method>
    <method name="PopupMenuShown"><arg type="b" direction="out"/></method>
    <method name="ChoosePopupMenuItem"><arg type="s" direction="in"/></method>
    <method name="CloseMainWindow"/>
    <method name="WaitForPage"/>
    <method name="MarkPage"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
    <method name="PageMark"><arg type="s" direction="out"/></method>
    <method name="SetTrayTooltip"><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";

// Lives as long as the process.
struct Probe {
  fw::AppRef app;
  bool page_loaded = false;
  // WaitForPage calls not yet answered. A D-Bus invocation is used up by its answer, so each one
  // stays here until the load ends and is then dropped.
  std::vector<GDBusMethodInvocation*> waiting_for_page;
};

// Finds the window by type and title. GTK lists hidden toplevels too, so a hidden main window is
// still found and null means there is none.
GtkWidget* main_gtk_window() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL &&
        g_strcmp0(gtk_window_get_title(window), "Talvexia") == 0) {
      found = GTK_WIDGET(window);
    }
  }
  // Frees the list alone; the windows in it belong to GTK.
  g_list_free(windows);
  return found;
}

// The menu on screen, if one is.
GtkMenuShell* shown_popup_menu() {
  GtkMenuShell* shown = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    // A GtkMenu sits in a popup window of its own, which can outlive the menu's closing. The
    // mapped test leaves out menus that are no longer on screen, and a popup without a child fails
    // the type check.
    if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
        GTK_IS_MENU(child)) {
      shown = GTK_MENU_SHELL(child);
    }
  }
  g_list_free(windows);
  return shown;
}

// What a click on the shown menu's item labelled `label` does.
bool choose_popup_item(const char* label) {
  GtkMenuShell* menu = shown_popup_menu();
  if (!menu) return false;
  bool chosen = false;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  // Stops at the first match, as activating an item may run code that changes the menu.
  for (GList* i = items; i && !chosen; i = i->next) {
    if (GTK_IS_MENU_ITEM(i->data) && g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)), label) == 0) {
      // TRUE also closes the menu after the activation, as a real click does.
      gtk_menu_shell_activate_item(menu, GTK_WIDGET(i->data), TRUE);
      chosen = true;
    }
  }
  g_list_free(items);
  return chosen;
}

// Expects the web view as the window's direct child and returns null for anything else, or when
// there is no window.
WebKitWebView* main_web_view() {
  GtkWidget* window = main_gtk_window();
  GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // WebKit reports this event after a failed load as well, so waiting callers are answered either
  // way.
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* probe = static_cast<Probe*>(data);
  probe->page_loaded = true;
  for (GDBusMethodInvocation* invocation : probe->waiting_for_page) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  // The invocations were used up by their answers; kept in the list, they would be answered again
  // at the next load.
  probe->waiting_for_page.clear();
}

// Runs `body` in the page with `mark` bound; answers with its string result.
void run_in_page(const char* body, const char* mark, GDBusMethodInvocation* invocation) {
  WebKitWebView* view = main_web_view();
  if (!view) return g_dbus_method_invocation_return_dbus_error(invocation, "ai.talvexia.Error", "no web view");
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // The mark travels as an argument and is not pasted into the script, so quotes or backslashes in
  // it need no escaping.
  g_variant_dict_insert(&arguments, "mark", "s", mark);
  // Returns at once and leaves the invocation open; the callback answers it later from the main
  // loop. The body is run as a function body, hence the "return" in the scripts passed in.
  webkit_web_view_call_async_javascript_function(
      view, body, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<GDBusMethodInvocation*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          g_dbus_method_invocation_return_dbus_error(call, "ai.talvexia.Error", fw::glib::take_message(error).c_str());
          return;
        }
        // A result that is not a string is answered as an empty one, since the methods declare a
        // string reply.
        gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : g_strdup("");
        g_dbus_method_invocation_return_value(call, g_variant_new("(s)", text));
        g_free(text);
        g_object_unref(value);
      },
      invocation);
}

// What the window manager does for the close button: a delete event.
void close_like_the_window_manager(GtkWidget* window) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  // gdk_event_free releases the event's window, so the event needs a reference of its own.
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->any.send_event = TRUE;
  // The handlers run inside this call, so by the time CloseMainWindow answers, the window has been
  // hidden or destroyed.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Handles the calls one by one on the main loop. Each call gets one answer: at once, from the
// script callback, or from on_load_changed for a parked WaitForPage.
void on_probe_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  const fw::AppRef& app = static_cast<Probe*>(data)->app;
  const std::string_view m = method;
  if (m == "MainWindowVisible") {
    auto window = talvexia::main_window(app);
    // A missing window and a failed query end up in the same result, so one check below reports
    // both as D-Bus errors and neither passes for "hidden".
    auto visible = window ? fw::is_window_visible(*window) : fw::Result<bool>(fw::make_error("no main window"));
    if (!visible) {
      return g_dbus_method_invocation_return_dbus_error(invocation, "ai.talvexia.Error", visible.error().c_str());
    }
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", visible.value()));
  }
  if (m == "MainWindowExists") {
    // Both views have to agree: the framework must still know the window and GTK must still hold
    // it.
    return g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(b)", talvexia::main_window(app).has_value() && main_gtk_window() != nullptr));
  }
  if (m == "PopupMenuShown") {
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", shown_popup_menu() != nullptr));
  }
  if (m == "ChoosePopupMenuItem") {
    const gchar* label = nullptr;
    g_variant_get(parameters, "(&s)", &label);
    // Answer first: the item may end the program.
    const bool shown = shown_popup_menu() != nullptr;
    if (!shown) return g_dbus_method_invocation_return_dbus_error(invocation, "ai.talvexia.Error", "no menu shown");
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Returning a value only queues the message. The flush sends it before an item such as "Quit"
    // can end the process.
    g_dbus_connection_flush_sync(g_dbus_method_invocation_get_connection(invocation), nullptr, nullptr);
    // The answer is already out, so an unknown label can only be reported on stderr.
    if (!choose_popup_item(label)) std::fprintf(stderr, "tray_shell_app: no menu item %s\n", label);
    return;
  }
  if (m == "CloseMainWindow") {
    GtkWidget* window = main_gtk_window();
    // A window that was never realized has no GDK window, and the delete event could not name its
    // target.
    if (!window || !gtk_widget_get_window(window)) {
      return g_dbus_method_invocation_return_dbus_error(invocation, "ai.talvexia.Error", "no realized main window");
    }
    close_like_the_window_manager(window);
    return g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  if (m == "WaitForPage") {
    auto* probe = static_cast<Probe*>(data);
    if (probe->page_loaded) return g_dbus_method_invocation_return_value(invocation, nullptr);
    probe->waiting_for_page.push_back(invocation);
    return;
  }
  if (m == "MarkPage") {
    const gchar* mark = nullptr;
    g_variant_get(parameters, "(&s)", &mark);
    return run_in_page("window.trayTestMark = mark; return mark;", mark, invocation);
  }
  // A page without a mark yields '' rather than undefined. The script does not use the empty mark
  // passed along.
  if (m == "PageMark") return run_in_page("return window.trayTestMark ?? '';", "", invocation);
  if (m == "SetTrayTooltip") {
    const gchar* tooltip = nullptr;
    g_variant_get(parameters, "(&s)", &tooltip);
    auto set = talvexia::set_tray_tooltip(app, tooltip);
    if (!set) return g_dbus_method_invocation_return_dbus_error(invocation, "ai.talvexia.Error", set.error().c_str());
    return g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  // GDBus turns away methods missing from the description, so this is reached only by one declared
  // there without a branch above.
  g_dbus_method_invocation_return_dbus_error(invocation, "ai.talvexia.Error", "unknown probe method");
}

// The order matters: the load handler is connected and the object registered before the name is
// requested, because the tests start calling as soon as the name has an owner.
fw::Result<void> export_probe(const fw::AppRef& app) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return fw::make_error("probe: " + fw::glib::take_message(error));
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kProbeXml, &error);
  if (!node) return fw::make_error("probe: " + fw::glib::take_message(error));
  // Not freed on purpose of lifetime: the signal handler and the registered object both keep this
  // pointer.
  auto* probe = new Probe{app, false, {}};
  // The page's load was started with the window; its end is still to come.
  if (WebKitWebView* view = main_web_view()) g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), probe);
  static const GDBusInterfaceVTable vtable = {&on_probe_call, nullptr, nullptr, {}};
  if (!g_dbus_connection_register_object(bus, "/probe", node->interfaces[0], &vtable, probe, nullptr, &error)) {
    return fw::make_error("probe: " + fw::glib::take_message(error));
  }
  // Owned once the hook has returned: the tests wait for this name.
  g_bus_own_name_on_connection(bus, kProbeName, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
  return {};
}

fw::AppContext shell_context() {
  fw::AppContext context = testing_support::TestApp::default_context();
  // The tray item's id starts with this identifier, and the tests expect
  // "ai.talvexia.tray-shell-test-main-tray".
  context.identifier = "ai.talvexia.tray-shell-test";
  return context;
}

}  // namespace

int main() {
  fw::AppBuilder builder;
  fw::register_plugin(builder, fw::make_deep_link_plugin());
  // The probe is exported only after app_setup has succeeded. Its error is handed on unchanged, so
  // the output shows the application's own message.
  fw::set_setup_hook(builder, [](const fw::AppRef& app) -> fw::Result<void> {
    auto outcome = talvexia::app_setup(app);
    if (!outcome) return outcome;
    return export_probe(app);
  });
  auto app = fw::build_app(std::move(builder), shell_context());
  if (!app) {
    std::fprintf(stderr, "tray_shell_app: %s\n", app.error().c_str());
    return 1;
  }
  fw::run_event_loop(std::move(app.value()));
}
