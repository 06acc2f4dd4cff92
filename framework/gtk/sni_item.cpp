/*
 * Puts one tray icon on the session of a D-Bus connection and keeps it known to the tray host. The
 * factory builds the item on the heap, then exports the object, takes the bus name and starts
 * watching for the watcher, in that order. GIO then calls back through static functions that turn
 * the user-data pointer into the item: property reads are answered from the stored state, and
 * clicks are passed to the stored actions. The ids and the ownership flag record how far the start
 * got, so the destructor undoes just the steps that succeeded.
 */
#include "framework/gtk/sni_item.h"

#include <unistd.h>

#include <cstdio>

namespace fw::sni {
namespace {

// GDBus takes its list of members from this XML, so a property has to be declared here before a
// host's read reaches the getter. The types must match what the getter builds: IconPixmap, for
// instance, has to come back as a(iiay).
constexpr const char kIntrospection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// org.freedesktop.DBus.RequestName: fail rather than wait in a queue.
constexpr guint32 kDoNotQueue = 4;
// The two RequestName replies that mean this connection holds the name. With queueing refused, the
// remaining reply says that another connection has it.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// The result is a floating reference, so whoever takes it, a surrounding tuple or GDBus itself,
// becomes its owner and no unref is needed here.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Takes no item through the user data, because the reply may be delivered after the item has been
// destroyed.
void on_registered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
    return;
  }
  // Cancelled means the item is gone; anything else leaves the icon unshown
  // until the watcher comes back, which is worth a line.
  if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    std::fprintf(stderr, "tray icon: the StatusNotifierWatcher did not register it: %s\n", error->message);
  }
  g_error_free(error);
}

}  // namespace

// The process id keeps names apart between processes and the instance number within one: process
// 4321 with instance 2 gives org.kde.StatusNotifierItem-4321-2.
std::string item_bus_name(unsigned instance) {
  return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(instance);
}

// Moves alpha from the last byte of each pixel to the first: 10, 20, 30, 255 becomes 255, 10, 20,
// 30. Bytes left over after the last whole pixel are dropped, so 6 bytes in give 4 out. Working in
// single bytes makes the result independent of the processor's byte order.
std::vector<std::uint8_t> argb32_network_order(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> argb(rgba.size() - rgba.size() % 4);
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  return argb;
}

// Takes its own reference on the bus, so the caller keeps its own. The icon is converted from
// state_, not from the moved-from parameter, which relies on state_ being declared before
// icon_argb_ in the class.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, std::string bus_name, ItemState state,
                                       ItemActions actions)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      bus_name_(std::move(bus_name)),
      state_(std::move(state)),
      icon_argb_(argb32_network_order(state_.icon.rgba)),
      actions_(std::move(actions)),
      cancellable_(g_cancellable_new()) {}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::export_item(GDBusConnection* bus,
                                                                           std::string bus_name, ItemState state,
                                                                           ItemActions actions) {
  // The item needs its final address before it starts, since GIO is given that address for its
  // callbacks. If starting fails, the unique_ptr runs the destructor, which takes back whatever
  // was already set up.
  std::unique_ptr<StatusNotifierItem> item(
      new StatusNotifierItem(bus, std::move(bus_name), std::move(state), std::move(actions)));
  auto started = item->start();
  if (!started) return std::move(started).take_error();
  return item;
}

// Each failing step returns at once, so error is still null when the next call is given it, as
// GLib requires.
Result<void> StatusNotifierItem::start() {
  GError* error = nullptr;
  node_.reset(g_dbus_node_info_new_for_xml(kIntrospection, &error));
  if (!node_) return make_error("the tray item's interface does not parse: " + glib::take_message(error));

  // The setter slot is null because every property in the XML is read-only.
  static const GDBusInterfaceVTable vtable = {&StatusNotifierItem::on_method_call,
                                              &StatusNotifierItem::on_get_property, nullptr, {}};
  // The path is fixed, and GDBus accepts an interface only once per path on a connection, so a
  // second item on the same connection fails here. Exporting comes before the name request so that
  // a host that sees the name finds the object behind it.
  object_id_ = g_dbus_connection_register_object(bus_.get(), kItemPath, node_->interfaces[0], &vtable, this,
                                                 nullptr, &error);
  if (object_id_ == 0) return make_error("cannot export the tray item: " + glib::take_message(error));

  // Blocks until the bus answers, because the outcome decides whether the item can be registered
  // at all.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  if (!reply) return make_error("cannot take the bus name " + bus_name_ + ": " + glib::take_message(error));
  guint32 outcome = 0;
  g_variant_get(reply, "(u)", &outcome);
  g_variant_unref(reply);
  if (outcome != kPrimaryOwner && outcome != kAlreadyOwner) {
    return make_error("cannot take the bus name " + bus_name_ + ": it is taken");
  }
  // Set only once the name is really held, so that a failed start does not release a name it never
  // got.
  name_owned_ = true;

  // Called at once (from the loop) when a watcher is there, and whenever one
  // appears later, so a restarted tray host gets the item again.
  watch_id_ = g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             &StatusNotifierItem::on_watcher_appeared, nullptr, this, nullptr);
  return {};
}

// Cancelling comes first so that a registration still in flight ends quietly in its callback.
// Dropping the watch and the object then stops GIO from calling back with a pointer to this item.
// The name is released without waiting for a reply, as nothing here would use it.
StatusNotifierItem::~StatusNotifierItem() {
  g_cancellable_cancel(cancellable_.get());
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
  if (name_owned_) {
    g_dbus_connection_call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
}

// The signal carries no text; a host reads the ToolTip property again to get it. That is why the
// state is replaced before the signal goes out. If sending fails, the new text stays in place and
// the next read returns it.
Result<void> StatusNotifierItem::set_tooltip(std::string tooltip) {
  state_.tooltip = std::move(tooltip);
  GError* error = nullptr;
  if (!g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, "NewToolTip", nullptr,
                                     &error)) {
    return make_error("the tray host was not told of the new tooltip: " + glib::take_message(error));
  }
  return {};
}

// Addresses the owner that was just reported rather than the well-known name, so the call goes to
// that very watcher. The cancellable ties the call to the item's lifetime.
void StatusNotifierItem::register_with(const gchar* watcher_owner) {
  g_dbus_connection_call(bus_.get(), watcher_owner, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         cancellable_.get(), &on_registered, nullptr);
}

// Returns a new value for each read and never null, so the getter has no error to report. The menu
// path must be a valid D-Bus object path, as GLib requires for this type.
GVariant* StatusNotifierItem::property(const gchar* name) const {
  const std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(state_.id.c_str());
  if (n == "Title") return g_variant_new_string(state_.title.c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(state_.menu_path.c_str());
  // The fields are icon name, icon pixmaps, title and description. The text goes in as the title,
  // and the description stays empty.
  if (n == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), state_.tooltip.c_str(), "");
  if (n == "IconPixmap") {
    // The size must agree with the pixel data before it is announced: a 22 by 22 icon needs
    // exactly 22 * 22 * 4 = 1936 bytes. An empty or mismatched icon is reported as no pixmap. The
    // product is computed in size_t, so large dimensions do not wrap at 32 bits.
    if (state_.icon.width == 0 || state_.icon.height == 0 ||
        icon_argb_.size() != std::size_t{state_.icon.width} * state_.icon.height * 4) {
      return no_pixmaps();
    }
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    // The byte array is copied into the variant, so the reply does not depend on icon_argb_
    // afterwards.
    g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<gint32>(state_.icon.width),
                          static_cast<gint32>(state_.icon.height),
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_argb_.data(), icon_argb_.size(), 1));
    return g_variant_builder_end(&pixmaps);
  }
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return no_pixmaps();
  // IconThemePath, IconName, OverlayIconName, AttentionIconName, AttentionMovieName.
  return g_variant_new_string("");
}

void StatusNotifierItem::call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  const std::string_view m = method;
  gint32 x = 0, y = 0;
  // Scroll carries an integer and a string, so the (ii) format must not be applied to it. The
  // position is read before the reply, because replying gives up the invocation, and the
  // parameters belong to it.
  if (m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu") g_variant_get(parameters, "(ii)", &x, &y);
  // Answer first: the action may end the application.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Stays null for Scroll, which is therefore answered and otherwise ignored. An action left unset
  // by the owner is skipped in the same way.
  const std::function<void(int, int)>* action = nullptr;
  if (m == "Activate") action = &actions_.activate;
  if (m == "SecondaryActivate") action = &actions_.secondary_activate;
  if (m == "ContextMenu") action = &actions_.context_menu;
  if (action && *action) (*action)(x, y);
}

// The pointer is the one given when the object was registered, and the destructor unregisters the
// object before the item goes away.
void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<StatusNotifierItem*>(self)->call(method, parameters, invocation);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* name, GError**, gpointer self) {
  return static_cast<const StatusNotifierItem*>(self)->property(name);
}

// Runs again for each new owner of the watcher name, and each run registers the item anew, since a
// restarted watcher knows nothing of earlier items.
void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
  static_cast<StatusNotifierItem*>(self)->register_with(owner);
}

}  // namespace fw::sni
