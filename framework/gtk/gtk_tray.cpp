/*
 * Builds a tray icon on the session bus and turns what the tray host reports into calls of the
 * app's handlers. The factory at the end constructs the icon, then runs its start step, which
 * connects to the bus, prepares the menu if there is one and exports the item last. Clicks and
 * chosen menu entries come back through lambdas that hold a raw pointer to the icon, so it stays
 * at one heap address and owns the objects that keep those lambdas.
 */
#include "framework/gtk/gtk_tray.h"

#include <gio/gio.h>

#include "framework/app_inner.h"
#include "framework/gtk/dbus_menu.h"
#include "framework/gtk/glib_handles.h"
#include "framework/gtk/sni_item.h"
#include "framework/gtk/tray_popup_menu.h"

namespace fw {
namespace {

// Numbers this process's tray items for their bus names. In the state store,
// touched on the event loop only.
struct TrayItemNumbers {
  unsigned next = 1;
};

unsigned next_item_number(const AppRef& app) {
  (void)put_state(app, TrayItemNumbers{});
  // The caller gets the stored number and the state keeps the following one: a fresh state hands
  // out 1 and holds 2.
  return get_state<TrayItemNumbers>(app)->next++;
}

class GtkTrayIcon final : public TrayIconBackend {
 public:
  GtkTrayIcon(const AppRef& app, const TrayIconAttributes& attributes)
      : app_(app.shared()),
        id_(attributes.id),
        menu_on_left_click_(attributes.menu_on_left_click),
        on_menu_event_(attributes.on_menu_event),
        on_tray_event_(attributes.on_tray_event) {}

  // Kept apart from the constructor so that a failure can be returned as an error. Until it
  // succeeds item_ is null, and set_tooltip must not be called.
  Result<void> start(const AppRef& app, const TrayIconAttributes& attributes) {
    GError* error = nullptr;
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus_) return make_error("cannot connect to the session bus: " + glib::take_message(error));

    sni::ItemState state;
    const AppContext& context = app.inner().context;
    // With identifier "org.demo" and tray id "main" this gives "org.demo-main"; with no
    // identifier, just "main".
    state.id = context.identifier.empty() ? id_ : context.identifier + "-" + id_;
    state.title = context.product_name.empty() ? id_ : context.product_name;
    state.tooltip = attributes.tooltip;
    state.icon = attributes.icon;
    // Without a menu, popup_ and menu_ stay null and open_menu does nothing, though clicks are
    // still reported.
    if (attributes.menu) {
      auto on_item = [this](const std::string& item_id) { menu_item_activated(item_id); };
      popup_ = std::make_unique<TrayPopupMenu>(*attributes.menu, on_item);
      auto exported = dbusmenu::MenuExport::export_menu(bus_.get(), *attributes.menu, on_item);
      if (!exported) return std::move(exported).take_error();
      menu_ = std::move(exported.value());
      state.menu_path = dbusmenu::kMenuPath;
    }

    sni::ItemActions actions;
    actions.activate = [this](int x, int y) {
      click(MouseButton::Left, x, y);
      if (menu_on_left_click_) open_menu(x, y);
    };
    actions.secondary_activate = [this](int x, int y) { click(MouseButton::Middle, x, y); };
    actions.context_menu = [this](int x, int y) {
      click(MouseButton::Right, x, y);
      open_menu(x, y);
    };
    // Exported after the menu, so the menu named by menu_path is already in place when a host
    // learns of the item.
    auto item = sni::StatusNotifierItem::export_item(bus_.get(), sni::item_bus_name(next_item_number(app)),
                                                     std::move(state), std::move(actions));
    if (!item) return std::move(item).take_error();
    item_ = std::move(item.value());
    return {};
  }

  Result<void> set_tooltip(const std::string& tooltip) override { return item_->set_tooltip(tooltip); }

 private:
  // The host reports a whole click; the handler sees its press and release.
  void click(MouseButton button, int x, int y) {
    TrayIconEvent event;
    event.kind = TrayIconEvent::Kind::Click;
    event.id = id_;
    event.button = button;
    event.position = {static_cast<double>(x), static_cast<double>(y)};
    event.button_state = ButtonState::Down;
    hand_over(event);
    event.button_state = ButtonState::Up;
    hand_over(event);
  }

  void hand_over(const TrayIconEvent& event) {
    if (!on_tray_event_) return;
    // Once the application is gone the lock fails and the event is dropped; otherwise the handler
    // gets a strong handle for the length of the call.
    if (auto app = app_.lock()) on_tray_event_(AppRef(std::move(app)), event);
  }

  void menu_item_activated(const std::string& item_id) {
    if (!on_menu_event_) return;
    if (auto app = app_.lock()) on_menu_event_(AppRef(std::move(app)), item_id);
  }

  void open_menu(int x, int y) {
    if (popup_) popup_->open_at(x, y);
  }

  // Weak: the application owns its trays, so a strong handle would keep it alive.
  std::weak_ptr<AppInner> app_;
  std::string id_;
  bool menu_on_left_click_;
  std::function<void(const AppRef&, const std::string&)> on_menu_event_;
  std::function<void(const AppRef&, const TrayIconEvent&)> on_tray_event_;
  // Declared before the menu and the item, so the connection reference is released after both are
  // destroyed.
  glib::ObjectPtr<GDBusConnection> bus_;
  std::unique_ptr<TrayPopupMenu> popup_;
  std::unique_ptr<dbusmenu::MenuExport> menu_;
  // Last, so it is withdrawn first: its actions reach the members above.
  std::unique_ptr<sni::StatusNotifierItem> item_;
};

}  // namespace

Result<std::unique_ptr<TrayIconBackend>> make_gtk_tray_icon(const AppRef& app, const TrayIconAttributes& attributes) {
  auto icon = std::make_unique<GtkTrayIcon>(app, attributes);
  auto started = icon->start(app, attributes);
  // Returning here destroys the partly started icon along with whatever it had already exported.
  if (!started) return std::move(started).take_error();
  return std::unique_ptr<TrayIconBackend>(std::move(icon));
}

}  // namespace fw
