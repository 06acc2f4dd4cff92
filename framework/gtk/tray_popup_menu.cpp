#include "framework/gtk/tray_popup_menu.h"

#include <gdk/gdkx.h>

namespace fw {
namespace {
constexpr const char* kIndexKey = "talvexia-menu-index";

// Only X11 has a root window to anchor to; on Wayland a client cannot place a
// pop-up at screen coordinates (sway maps it as a stray toplevel), and the
// host draws the exported menu itself.
bool has_screen_coordinates(GdkDisplay* display) {
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}
}  // namespace

void TrayPopupMenu::WidgetRelease::operator()(GtkWidget* widget) const {
  gtk_widget_destroy(widget);
  g_object_unref(widget);
}

TrayPopupMenu::TrayPopupMenu(const Menu& menu, ActivateHandler on_activated)
    : on_activated_(std::move(on_activated)), menu_(GTK_WIDGET(g_object_ref_sink(gtk_menu_new()))) {
  for (const MenuItem& entry : menu.items) {
    // Plain labels: an underscore in the text is shown, not taken as a mnemonic.
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    g_object_set_data(G_OBJECT(item), kIndexKey, GSIZE_TO_POINTER(ids_.size()));
    g_signal_connect(item, "activate", G_CALLBACK(&TrayPopupMenu::on_item_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), item);
    ids_.push_back(entry.id);
  }
  gtk_widget_show_all(menu_.get());
}

void TrayPopupMenu::open_at(int x, int y) {
  if (!has_screen_coordinates(gdk_display_get_default())) return;
  GdkWindow* root = gdk_get_default_root_window();
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(root));
  // The host's request is no GDK event, yet the menu grabs the pointer of the
  // event that opened it: give it a release of the seat's pointer.
  std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> trigger(gdk_event_new(GDK_BUTTON_RELEASE), &gdk_event_free);
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.send_event = TRUE;
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = GDK_BUTTON_SECONDARY;
  trigger->button.x_root = x;
  trigger->button.y_root = y;
  if (seat) gdk_event_set_device(trigger.get(), gdk_seat_get_pointer(seat));
  const GdkRectangle anchor{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu_.get()), root, &anchor, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger.get());
}

void TrayPopupMenu::on_item_activate(GtkMenuItem* item, gpointer self) {
  auto* menu = static_cast<TrayPopupMenu*>(self);
  const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), kIndexKey));
  if (index < menu->ids_.size() && menu->on_activated_) menu->on_activated_(menu->ids_[index]);
}

}  // namespace fw
