/*
 * Answers a tray host's D-Bus calls about one fixed, flat menu and passes clicks on to the owner's
 * handler. Registration hands GLib a plain pointer to the export, through which incoming calls
 * reach one dispatcher; this checks item numbers, builds the reply from the stored menu and
 * answers the invocation. The pointer stays valid because the export lives on the heap, cannot be
 * copied, and unregisters itself when destroyed.
 */
#include "framework/gtk/dbus_menu.h"

#include <vector>

namespace fw::dbusmenu {
namespace {

// GDBus checks incoming calls against this description before dispatching them, so the argument
// types here must agree with the format strings that call() uses to unpack and answer them.
constexpr const char kIntrospection[] = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)xml";

// The menu never changes once exported.
constexpr guint32 kRevision = 1;

bool wanted_property(const gchar* const* wanted, const char* name) {
  if (!wanted || !wanted[0]) return true;  // an empty list asks for all
  for (const gchar* const* w = wanted; *w; ++w) {
    if (std::string_view(*w) == name) return true;
  }
  return false;
}

// Answering uses up the invocation, so callers must return straight after this.
void return_unknown_item(GDBusMethodInvocation* invocation, gint32 number) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "there is no menu item %d", number);
}

}  // namespace

std::string escape_label(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    escaped += c;
    if (c == '_') escaped += '_';
  }
  return escaped;
}

MenuExport::MenuExport(GDBusConnection* bus, Menu menu, ClickHandler on_clicked)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), menu_(std::move(menu)), on_clicked_(std::move(on_clicked)) {}

Result<std::unique_ptr<MenuExport>> MenuExport::export_menu(GDBusConnection* bus, Menu menu, ClickHandler on_clicked) {
  // The constructor is private, which rules out make_unique. When start() fails, the object dies
  // here with object_id_ still zero, so its destructor unregisters nothing.
  std::unique_ptr<MenuExport> exported(new MenuExport(bus, std::move(menu), std::move(on_clicked)));
  auto started = exported->start();
  if (!started) return std::move(started).take_error();
  return exported;
}

Result<void> MenuExport::start() {
  GError* error = nullptr;
  node_.reset(g_dbus_node_info_new_for_xml(kIntrospection, &error));
  if (!node_) return make_error("the tray menu's interface does not parse: " + glib::take_message(error));
  static const GDBusInterfaceVTable vtable = {&MenuExport::on_method_call, &MenuExport::on_get_property, nullptr,
                                              {}};
  // The bus gets a plain `this` and no function to free it: the registration does not own the
  // export, and the destructor has to end it.
  object_id_ =
      g_dbus_connection_register_object(bus_.get(), kMenuPath, node_->interfaces[0], &vtable, this, nullptr, &error);
  if (object_id_ == 0) return make_error("cannot export the tray menu: " + glib::take_message(error));
  return {};
}

MenuExport::~MenuExport() {
  // This runs before the members are destroyed, so the bus handle is still valid here. A zero id
  // means nothing was registered.
  if (object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
}

bool MenuExport::known(gint32 number) const {
  // The upper bound is included because items count from one: with three items, 0 to 3 are known.
  return number >= 0 && static_cast<std::size_t>(number) <= menu_.items.size();
}

// Needs a number that passed known(), since the item is indexed unchecked. The value returned is
// floating: a caller must put it into a container or sink it.
GVariant* MenuExport::properties(gint32 number, const gchar* const* wanted) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (number == 0) {
    if (wanted_property(wanted, "children-display"))
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&props);
  }
  const MenuItem& item = menu_.items[static_cast<std::size_t>(number - 1)];
  if (wanted_property(wanted, "label"))
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(escape_label(item.text).c_str()));
  if (wanted_property(wanted, "enabled"))
    g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
  if (wanted_property(wanted, "visible")) g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
  return g_variant_builder_end(&props);
}

// Returns a floating value of number, properties and boxed children. The recursion goes one level
// deep at most, as only the root has children. A depth of -1, dbusmenu's request for no limit,
// also counts as non-zero; the children then get -2, which has no effect on them.
GVariant* MenuExport::layout(gint32 number, gint32 depth, const gchar* const* wanted) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Depth 0 asks for the item alone; items below the root have no children.
  if (number == 0 && depth != 0) {
    for (std::size_t i = 1; i <= menu_.items.size(); ++i) {
      g_variant_builder_add(&children, "v", layout(static_cast<gint32>(i), depth - 1, wanted));
    }
  }
  // "@a{sv}" takes over the finished properties value, while "av" takes the open builder and
  // closes it, so children needs no clean-up here.
  return g_variant_new("(i@a{sv}av)", number, properties(number, wanted), &children);
}

void MenuExport::click(gint32 number) {
  // The root is known but is not an item, and number - 1 would fall before the list, so zero is
  // turned away too.
  if (number <= 0 || !known(number)) return;
  const MenuItem& item = menu_.items[static_cast<std::size_t>(number - 1)];
  if (item.enabled && on_clicked_) on_clicked_(item.id);
}

// Each branch answers the invocation exactly once, with a value or an error. A branch that unpacks
// borrowed strings may use them only while parameters is alive.
void MenuExport::call(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  if (method == "GetLayout") {
    gint32 parent = 0, depth = 0;
    // "^a&s" allocates only the array; its strings still belong to parameters, so g_autofree is
    // enough.
    g_autofree const gchar** wanted = nullptr;
    g_variant_get(parameters, "(ii^a&s)", &parent, &depth, &wanted);
    if (!known(parent)) return return_unknown_item(invocation, parent);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@(ia{sv}av))", kRevision, layout(parent, depth, wanted)));
  } else if (method == "GetGroupProperties") {
    g_autoptr(GVariant) ids = nullptr;
    g_autofree const gchar** wanted = nullptr;
    g_variant_get(parameters, "(@ai^a&s)", &ids, &wanted);
    std::vector<gint32> numbers;
    gsize count = 0;
    // requested points into ids, so ids must stay referenced until the last read from the array.
    const auto* requested = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
    if (count == 0) {  // an empty list asks for every item
      for (std::size_t i = 0; i <= menu_.items.size(); ++i) numbers.push_back(static_cast<gint32>(i));
    }
    for (gsize i = 0; i < count; ++i) {
      // Unknown numbers are left out without an error: with three items, a request for 2 and 9 is
      // answered for 2 alone.
      if (known(requested[i])) numbers.push_back(requested[i]);
    }
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    for (gint32 n : numbers) g_variant_builder_add(&result, "(i@a{sv})", n, properties(n, wanted));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
  } else if (method == "GetProperty") {
    gint32 number = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &number, &name);
    if (!known(number)) return return_unknown_item(invocation, number);
    // A one-name filter makes properties() build at most this one entry, so a failed lookup means
    // that the item lacks the property.
    const gchar* only[] = {name, nullptr};
    g_autoptr(GVariant) props = g_variant_ref_sink(properties(number, only));
    g_autoptr(GVariant) value = g_variant_lookup_value(props, name, nullptr);
    if (!value) {
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "menu item %d has no property %s", number, name);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  } else if (method == "Event") {
    gint32 number = 0;
    const gchar* event = nullptr;
    g_variant_get(parameters, "(i&svu)", &number, &event, nullptr, nullptr);
    if (!known(number)) return return_unknown_item(invocation, number);
    // Compared before the answer because event points into parameters, which may be freed along
    // with the invocation once it is answered.
    const bool clicked = std::string_view(event) == "clicked";
    // Answer first: the item may end the application.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (clicked) click(number);
  } else if (method == "EventGroup") {
    g_autoptr(GVariantIter) events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    // Clicks are gathered during the walk and run only after the reply, as for a single event.
    std::vector<gint32> clicks;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::size_t total = 0, unknown = 0;
    gint32 number = 0;
    const gchar* event = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &number, &event, nullptr, nullptr)) {
      ++total;
      if (!known(number)) {
        ++unknown;
        g_variant_builder_add(&errors, "i", number);
      } else if (std::string_view(event) == "clicked") {
        clicks.push_back(number);
      }
    }
    // The whole call fails only when each event names an unknown item. A mix succeeds and lists
    // the unknown numbers, and an empty group succeeds with an empty list.
    if (total > 0 && unknown == total) {
      // This path does not hand the builder to g_variant_new, which would have used it up, so it
      // has to be cleared by hand.
      g_variant_builder_clear(&errors);
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "none of the menu items exists");
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (gint32 n : clicks) click(n);
  } else if (method == "AboutToShow") {
    gint32 number = 0;
    g_variant_get(parameters, "(i)", &number);
    if (!known(number)) return return_unknown_item(invocation, number);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    g_autoptr(GVariant) ids = nullptr;
    g_variant_get(parameters, "(@ai)", &ids);
    gsize count = 0;
    const auto* requested = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
    // updates gets no entries, since an exported menu does not change; unknown numbers are
    // reported in errors and do not fail the call.
    GVariantBuilder updates, errors;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    for (gsize i = 0; i < count; ++i) {
      if (!known(requested[i])) g_variant_builder_add(&errors, "i", requested[i]);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %.*s", static_cast<int>(method.size()), method.data());
  }
}

void MenuExport::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<MenuExport*>(self)->call(method, parameters, invocation);
}

GVariant* MenuExport::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                      GError**, gpointer) {
  const std::string_view n = name;
  if (n == "Version") return g_variant_new_uint32(3);
  if (n == "TextDirection") return g_variant_new_string("ltr");
  if (n == "Status") return g_variant_new_string("normal");
  // GDBus turns away property names that the description lacks, so just one name can fall through
  // to here; a length of zero gives an empty array.
  return g_variant_new_strv(nullptr, 0);  // IconThemePath
}

}  // namespace fw::dbusmenu
