// The StatusNotifierItem of one tray icon on a D-Bus connection: the exported
// /StatusNotifierItem object with its properties, the well-known name it owns,
// and its registration with the StatusNotifierWatcher, now or when one appears.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/gtk/glib_handles.h"
#include "framework/tray.h"

namespace fw::sni {

inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
inline constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// The Menu property of an item without a menu.
inline constexpr const char* kNoMenuPath = "/NO_DBUSMENU";

// "org.kde.StatusNotifierItem-<pid>-<instance>", the name hosts expect.
std::string item_bus_name(unsigned instance);

// Straight RGBA bytes to the ARGB32 words of an IconPixmap, each in network
// byte order (A, R, G, B).
std::vector<std::uint8_t> argb32_network_order(const std::vector<std::uint8_t>& rgba);

struct ItemState {
  std::string id;
  std::string title;
  std::string tooltip;
  TrayIconImage icon;
  std::string menu_path = kNoMenuPath;
};

// The host's requests, with the pointer position it reports.
struct ItemActions {
  std::function<void(int x, int y)> activate;            // primary (left) click
  std::function<void(int x, int y)> secondary_activate;  // middle click
  std::function<void(int x, int y)> context_menu;        // right click
};

class StatusNotifierItem {
 public:
  // Exports the item on `bus` and takes `bus_name`; method calls and watcher
  // notices arrive on the calling thread's thread-default main context. Fails when
  // the object cannot be exported or the name is taken. No watcher on the
  // bus is not a failure: the item registers when one appears.
  static Result<std::unique_ptr<StatusNotifierItem>> export_item(GDBusConnection* bus, std::string bus_name,
                                                                 ItemState state, ItemActions actions);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Replaces the tooltip's text and tells the host (NewToolTip).
  Result<void> set_tooltip(std::string tooltip);
  const std::string& bus_name() const { return bus_name_; }

 private:
  StatusNotifierItem(GDBusConnection* bus, std::string bus_name, ItemState state, ItemActions actions);
  Result<void> start();
  GVariant* property(const gchar* name) const;
  void call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);
  void register_with(const gchar* watcher_owner);

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* name, GError**, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);

  glib::ObjectPtr<GDBusConnection> bus_;
  std::string bus_name_;
  ItemState state_;
  std::vector<std::uint8_t> icon_argb_;
  ItemActions actions_;
  glib::NodeInfoPtr node_;
  glib::ObjectPtr<GCancellable> cancellable_;
  guint object_id_ = 0;
  guint watch_id_ = 0;
  bool name_owned_ = false;
};

}  // namespace fw::sni
