// The tray menu as a GTK popup, for tray hosts that ask the item to show its
// own menu (ContextMenu) rather than drawing the exported one.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/tray.h"

namespace fw {

class TrayPopupMenu {
 public:
  using ActivateHandler = std::function<void(const std::string& item_id)>;
  TrayPopupMenu(const Menu& menu, ActivateHandler on_activated);
  TrayPopupMenu(const TrayPopupMenu&) = delete;
  TrayPopupMenu& operator=(const TrayPopupMenu&) = delete;

  // Opens the menu with its corner at (x, y) on the screen, where the
  // display has screen coordinates (X11); elsewhere does nothing.
  void open_at(int x, int y);

 private:
  struct WidgetRelease {
    void operator()(GtkWidget* widget) const;
  };
  static void on_item_activate(GtkMenuItem* item, gpointer self);

  std::vector<std::string> ids_;
  ActivateHandler on_activated_;
  std::unique_ptr<GtkWidget, WidgetRelease> menu_;
};

}  // namespace fw
