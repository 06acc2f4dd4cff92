// The dbusmenu export on a private bus, as a tray host uses it: the layout
// it draws, item properties, and events that reach the menu's handler by the
// item's own id.
#include <gtest/gtest.h>

#include "bus_fixtures.h"
#include "framework/gtk/dbus_menu.h"

namespace {

using namespace tray_tests;

// The menu and the host use two connections on one thread. Each request goes through the daemon
// and is answered while call_method turns the context.
class DbusMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests address these items as 1, 2 and 3 in this order; 0 is the root.
    fw::Menu menu{{{"show", "Show Talvexia", true, std::nullopt},
                   {"quit", "Quit", true, std::nullopt},
                   {"pause", "Pause_alerts", false, std::nullopt}}};
    auto exported = fw::dbusmenu::MenuExport::export_menu(
        menu_bus_.get(), menu, [this](const std::string& id) { clicked_.push_back(id); });
    // A fatal failure in SetUp keeps the test body from running with a null menu_.
    ASSERT_TRUE(exported) << exported.error();
    menu_ = std::move(exported.value());
  }

  MethodReply call(const char* method, GVariant* parameters) {
    // The exporting connection owns no well-known name here, so the host addresses it by its
    // unique name.
    return call_method(host_.get(), g_dbus_connection_get_unique_name(menu_bus_.get()), "/MenuBar",
                       "com.canonical.dbusmenu", method, parameters);
  }

  // "id:label:enabled" for each child of the root, from GetLayout.
  std::vector<std::string> layout_children(gint32 depth) {
    // An empty name list asks for all properties. The "^as" format needs the terminating null.
    const gchar* all_properties[] = {nullptr};
    auto reply = call("GetLayout", g_variant_new("(ii^as)", 0, depth, all_properties));
    EXPECT_TRUE(reply) << reply.error;
    // ASSERT macros cannot be used in a function that returns a value, so the null reply is
    // stopped here before it is unpacked.
    if (!reply) return {};
    guint32 revision = 0;
    gint32 root = -1;
    g_autoptr(GVariant) root_props = nullptr;
    g_autoptr(GVariant) children = nullptr;
    g_variant_get(reply.value.get(), "(u(i@a{sv}@av))", &revision, &root, &root_props, &children);
    EXPECT_EQ(root, 0);
    const gchar* display = nullptr;
    EXPECT_TRUE(g_variant_lookup(root_props, "children-display", "&s", &display));
    EXPECT_STREQ(display, "submenu");
    std::vector<std::string> out;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      // Children arrive as an array of variants, so each one is unwrapped before its own tuple can
      // be read.
      g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
      g_autoptr(GVariant) child = g_variant_get_variant(boxed);
      gint32 id = 0;
      g_autoptr(GVariant) props = nullptr;
      g_autoptr(GVariant) grandchildren = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &id, &props, &grandchildren);
      // These defaults make missing properties visible: item 2 without either one would read
      // "2:?:off".
      const gchar* label = "?";
      gboolean enabled = FALSE;
      g_variant_lookup(props, "label", "&s", &label);
      g_variant_lookup(props, "enabled", "b", &enabled);
      EXPECT_EQ(g_variant_n_children(grandchildren), 0u);
      out.push_back(std::to_string(id) + ":" + label + ":" + (enabled ? "on" : "off"));
    }
    return out;
  }

  // Order matters: the context comes first so that the connections below bind to it, and it is
  // destroyed last so that it can run their closing callbacks.
  ScopedMainContext context_;
  PrivateBus bus_;
  ObjectPtr<GDBusConnection> menu_bus_ = bus_.connect();
  ObjectPtr<GDBusConnection> host_ = bus_.connect();
  std::unique_ptr<fw::dbusmenu::MenuExport> menu_;
  std::vector<std::string> clicked_;
};

TEST_F(DbusMenu, TheLayoutListsTheItemsInOrderWithMnemonicsEscaped) {
  // Depth -1 means no limit. A single underscore marks a mnemonic in a dbusmenu label, so the one
  // in "Pause_alerts" must arrive doubled.
  EXPECT_EQ(layout_children(-1),
            (std::vector<std::string>{"1:Show Talvexia:on", "2:Quit:on", "3:Pause__alerts:off"}));
  // Depth 0 is the root alone.
  EXPECT_TRUE(layout_children(0).empty());

  auto version = get_property(host_.get(), g_dbus_connection_get_unique_name(menu_bus_.get()), "/MenuBar",
                              "com.canonical.dbusmenu", "Version");
  ASSERT_TRUE(version);
  EXPECT_EQ(g_variant_get_uint32(version.get()), 3u);
}

TEST_F(DbusMenu, PropertiesAreServedByIdAndName) {
  auto label = call("GetProperty", g_variant_new("(is)", 2, "label"));
  ASSERT_TRUE(label) << label.error;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(label.value.get(), "(v)", &value);
  EXPECT_STREQ(g_variant_get_string(value, nullptr), "Quit");

  // An unknown property on a known item and a known property on an unknown item must both come
  // back as D-Bus errors.
  EXPECT_FALSE(call("GetProperty", g_variant_new("(is)", 2, "no-such-property")));
  EXPECT_FALSE(call("GetProperty", g_variant_new("(is)", 9, "label")));

  const gchar* only_enabled[] = {"enabled", nullptr};
  const gint32 ids[] = {3, 9};
  auto group = call("GetGroupProperties",
                    g_variant_new("(@ai^as)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids, 2, sizeof(gint32)),
                                  only_enabled));
  ASSERT_TRUE(group) << group.error;
  g_autoptr(GVariant) entries = g_variant_get_child_value(group.value.get(), 0);
  ASSERT_EQ(g_variant_n_children(entries), 1u);  // the unknown id is left out
  gint32 id = 0;
  g_autoptr(GVariant) props = nullptr;
  g_variant_get_child(entries, 0, "(i@a{sv})", &id, &props);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(g_variant_n_children(props), 1u);
  // Starts as TRUE so that the last check can pass only if the lookup really wrote FALSE.
  gboolean enabled = TRUE;
  EXPECT_TRUE(g_variant_lookup(props, "enabled", "b", &enabled));
  EXPECT_FALSE(enabled);
}

TEST_F(DbusMenu, ClickedEventsReachTheHandlerByItemId) {
  struct Case {
    gint32 id;
    const char* event;
    bool accepted;
    std::vector<std::string> clicked;
  };
  // accepted is whether the call succeeds, clicked is what the handler saw. A known id that
  // triggers nothing still gets a normal reply; only the unknown id 9 is an error.
  const Case cases[] = {
      {1, "clicked", true, {"show"}},
      {2, "clicked", true, {"quit"}},
      {3, "clicked", true, {}},  // disabled
      {1, "hovered", true, {}},
      {2, "opened", true, {}},
      {0, "clicked", true, {}},  // the root is no item
      {9, "clicked", false, {}},
  };
  for (const Case& c : cases) {
    clicked_.clear();
    auto reply = call("Event", g_variant_new("(isvu)", c.id, c.event, g_variant_new_int32(0), 0u));
    EXPECT_EQ(static_cast<bool>(reply), c.accepted) << c.id << " " << c.event << ": " << reply.error;
    // Compared right after the reply with no further waiting, so the handler must have run by
    // then.
    EXPECT_EQ(clicked_, c.clicked) << c.id << " " << c.event;
  }
}

TEST_F(DbusMenu, AnEventGroupClicksTheKnownItemsAndNamesTheOthers) {
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", 2, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&events, "(isvu)", 7, "clicked", g_variant_new_int32(0), 0u);
  // Passing the builder's address ends it and uses up its contents.
  auto reply = call("EventGroup", g_variant_new("(a(isvu))", &events));
  ASSERT_TRUE(reply) << reply.error;
  g_autoptr(GVariant) errors = g_variant_get_child_value(reply.value.get(), 0);
  gsize count = 0;
  // The ids point into errors, which must stay alive while they are read.
  const auto* ids = static_cast<const gint32*>(g_variant_get_fixed_array(errors, &count, sizeof(gint32)));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ids[0], 7);
  EXPECT_EQ(clicked_, (std::vector<std::string>{"quit"}));

  // With no known id in the group, the whole call must fail instead of returning a list of unknown
  // ids.
  GVariantBuilder unknown;
  g_variant_builder_init(&unknown, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&unknown, "(isvu)", 8, "clicked", g_variant_new_int32(0), 0u);
  EXPECT_FALSE(call("EventGroup", g_variant_new("(a(isvu))", &unknown)));
}

}  // namespace
