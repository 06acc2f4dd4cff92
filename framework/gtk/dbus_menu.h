// The com.canonical.dbusmenu export of a tray icon's menu: its items as a
// flat list under the root, the layout and properties the tray host draws,
// and the host's "clicked" events turned back into the items' own ids.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/gtk/glib_handles.h"
#include "framework/tray.h"

namespace fw::dbusmenu {

inline constexpr const char* kMenuPath = "/MenuBar";
inline constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// dbusmenu labels take "_" as the mnemonic mark; a literal one is doubled.
std::string escape_label(std::string_view text);

class MenuExport {
 public:
  using ClickHandler = std::function<void(const std::string& item_id)>;

  // Exports `menu` at kMenuPath on `bus`; calls arrive on the calling
  // thread's thread-default main context.
  static Result<std::unique_ptr<MenuExport>> export_menu(GDBusConnection* bus, Menu menu, ClickHandler on_clicked);
  ~MenuExport();
  MenuExport(const MenuExport&) = delete;
  MenuExport& operator=(const MenuExport&) = delete;

 private:
  MenuExport(GDBusConnection* bus, Menu menu, ClickHandler on_clicked);
  Result<void> start();
  // Item numbers on the bus: 0 is the root, n is menu.items[n - 1].
  bool known(gint32 number) const;
  GVariant* properties(gint32 number, const gchar* const* wanted) const;
  GVariant* layout(gint32 number, gint32 depth, const gchar* const* wanted) const;
  void click(gint32 number);
  void call(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation);

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* name, GError**, gpointer self);

  glib::ObjectPtr<GDBusConnection> bus_;
  Menu menu_;
  ClickHandler on_clicked_;
  glib::NodeInfoPtr node_;
  guint object_id_ = 0;
};

}  // namespace fw::dbusmenu
