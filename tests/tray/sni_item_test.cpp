// The StatusNotifierItem export on a private bus, seen from a tray host's
// side: registration with the watcher (also one that appears later), the
// properties a host reads, its method calls, and the tooltip's change.
#include <gtest/gtest.h>

#include "bus_fixtures.h"
#include "framework/gtk/sni_item.h"

namespace {

using namespace tray_tests;
using fw::sni::StatusNotifierItem;

// Fixture with two connections to one private bus: item_bus_ exports the item and host_ plays the
// tray host, so what the tests read has crossed the bus as it would between two programs.
class SniItem : public ::testing::Test {
 protected:
  // A 2 x 1 image whose channels all differ, so any byte-order slip shows.
  static fw::TrayIconImage sample_icon() { return {2, 1, {0x11, 0x22, 0x33, 0x44, 0xaa, 0xbb, 0xcc, 0xff}}; }

  // A failed export is recorded as a test failure and comes back as null, so each caller asserts
  // on the pointer before using it. The three lambdas capture the fixture, which holds because the
  // tests keep their items in local variables that end before it does.
  std::unique_ptr<StatusNotifierItem> export_item(unsigned instance = 1) {
    fw::sni::ItemState state;
    state.id = "ai.talvexia.windows-main-tray";
    state.title = "Talvexia";
    state.tooltip = "Talvexia";
    state.icon = sample_icon();
    state.menu_path = "/MenuBar";
    fw::sni::ItemActions actions;
    actions.activate = [this](int x, int y) { actions_.push_back({"activate", x, y}); };
    actions.secondary_activate = [this](int x, int y) { actions_.push_back({"secondary", x, y}); };
    actions.context_menu = [this](int x, int y) { actions_.push_back({"context menu", x, y}); };
    auto item = StatusNotifierItem::export_item(item_bus_.get(), fw::sni::item_bus_name(instance), state, actions);
    EXPECT_TRUE(item) << item.error();
    return item ? std::move(item.value()) : nullptr;
  }

  // Asks through host_, not through the exporting connection. A property that can't be read gives
  // an empty pointer, which callers check before they unpack the value.
  VariantPtr item_property(const StatusNotifierItem& item, const char* name) {
    return get_property(host_.get(), item.bus_name(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", name);
  }

  std::string tooltip_text(const StatusNotifierItem& item) {
    auto tooltip = item_property(item, "ToolTip");
    if (!tooltip) return "<no tooltip>";
    // The tuple is (icon name, pixmaps, title, description), so child 2 is the title. "&s" only
    // borrows the text from the variant; the returned std::string copies it before `tooltip` is
    // released.
    const gchar* text = nullptr;
    g_variant_get_child(tooltip.get(), 2, "&s", &text);
    return text;
  }

  struct Action {
    std::string name;
    int x, y;
    // Lets a whole recorded list be compared with an expected one, so a missing, extra or
    // reordered action fails the test.
    bool operator==(const Action&) const = default;
  };

  // Order matters from here on: members are built top to bottom and destroyed bottom to top, so
  // bus_ exists before the two connections it hands out and outlives them.
  ScopedMainContext context_;
  PrivateBus bus_;
  ObjectPtr<GDBusConnection> item_bus_ = bus_.connect();
  ObjectPtr<GDBusConnection> host_ = bus_.connect();
  std::vector<Action> actions_;
};

TEST_F(SniItem, RegistersWithTheWatcherUnderItsOwnName) {
  FakeWatcher watcher(bus_);
  auto item = export_item(3);
  ASSERT_TRUE(item);
  // The name holds this process's id and the instance number: process 4242 with instance 3 gives
  // org.kde.StatusNotifierItem-4242-3.
  EXPECT_EQ(item->bus_name(), "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-3");
  // The registration arrives over the bus, so it has to be waited for; stopping here on a timeout
  // also keeps the [0] below in range.
  ASSERT_TRUE(watcher.wait_for_registrations(1));
  EXPECT_EQ(watcher.registrations()[0].service, item->bus_name());
  // The sender is the unique name of the calling connection, which proves that the item registered
  // itself over the connection it was exported on.
  EXPECT_EQ(watcher.registrations()[0].sender, g_dbus_connection_get_unique_name(item_bus_.get()));
  EXPECT_EQ(wait_for_name_owner(host_.get(), item->bus_name()), g_dbus_connection_get_unique_name(item_bus_.get()));
}

TEST_F(SniItem, PropertiesReadBackAsAHostExpects) {
  auto item = export_item();
  ASSERT_TRUE(item);
  struct Text {
    const char* name;
    const char* value;
  };
  // IconName must exist and be empty, as the picture travels in IconPixmap. The ASSERT in the loop
  // tells a missing property from an empty one.
  for (const Text& t : {Text{"Id", "ai.talvexia.windows-main-tray"}, Text{"Title", "Talvexia"},
                        Text{"Status", "Active"}, Text{"Category", "ApplicationStatus"}, Text{"IconName", ""}}) {
    auto value = item_property(*item, t.name);
    ASSERT_TRUE(value) << t.name;
    EXPECT_STREQ(g_variant_get_string(value.get(), nullptr), t.value) << t.name;
  }
  auto is_menu = item_property(*item, "ItemIsMenu");
  ASSERT_TRUE(is_menu);
  EXPECT_FALSE(g_variant_get_boolean(is_menu.get()));
  auto menu = item_property(*item, "Menu");
  ASSERT_TRUE(menu);
  // g_variant_get_string takes both strings and object paths, so the type needs its own check: a
  // plain "s" would pass the next line.
  EXPECT_STREQ(g_variant_get_type_string(menu.get()), "o");
  EXPECT_STREQ(g_variant_get_string(menu.get(), nullptr), "/MenuBar");

  auto tooltip = item_property(*item, "ToolTip");
  ASSERT_TRUE(tooltip);
  // A fatal check, since g_variant_get below may only be used with a format that fits the type.
  ASSERT_STREQ(g_variant_get_type_string(tooltip.get()), "(sa(iiay)ss)");
  const gchar *icon_name = nullptr, *title = nullptr, *description = nullptr;
  // "@a(iiay)" hands out a new reference that has to be released, hence the autoptr; the "&s"
  // texts are borrowed and stay valid only while `tooltip` lives.
  g_autoptr(GVariant) tooltip_pixmaps = nullptr;
  g_variant_get(tooltip.get(), "(&s@a(iiay)&s&s)", &icon_name, &tooltip_pixmaps, &title, &description);
  EXPECT_STREQ(icon_name, "");
  EXPECT_EQ(g_variant_n_children(tooltip_pixmaps), 0u);
  EXPECT_STREQ(title, "Talvexia");
  EXPECT_STREQ(description, "");

  auto pixmaps = item_property(*item, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_STREQ(g_variant_get_type_string(pixmaps.get()), "a(iiay)");
  ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
  gint32 width = 0, height = 0;
  g_autoptr(GVariant) bytes = nullptr;
  g_variant_get_child(pixmaps.get(), 0, "(ii@ay)", &width, &height, &bytes);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 1);
  gsize size = 0;
  // The last argument is the element size, so `size` counts bytes: 2 x 1 pixels of 4 bytes make 8.
  // The icon is given with alpha last, so 11 22 33 44 must arrive as 44 11 22 33.
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  // Each pixel as an ARGB32 word in network byte order: A, R, G, B.
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + size),
            (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0xff, 0xaa, 0xbb, 0xcc}));
}

TEST_F(SniItem, HostMethodCallsBecomeTheItemsActions) {
  auto item = export_item();
  ASSERT_TRUE(item);
  struct Case {
    const char* method;
    // A function rather than a ready variant, so that each case builds its parameters only when
    // its call is made.
    GVariant* (*parameters)();
    std::vector<Action> expected;
  };
  // The negative x shows that coordinates stay signed. Scroll expects an empty list: the call must
  // be answered without an error, yet run none of the actions.
  const Case cases[] = {
      {"Activate", [] { return g_variant_new("(ii)", 812, 4); }, {{"activate", 812, 4}}},
      {"SecondaryActivate", [] { return g_variant_new("(ii)", 10, 20); }, {{"secondary", 10, 20}}},
      {"ContextMenu", [] { return g_variant_new("(ii)", -3, 7); }, {{"context menu", -3, 7}}},
      {"Scroll", [] { return g_variant_new("(is)", 120, "vertical"); }, {}},
  };
  for (const Case& c : cases) {
    // Without this, the actions of earlier cases would still be in the list compared below.
    actions_.clear();
    auto reply = call_method(host_.get(), item->bus_name(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                             c.method, c.parameters());
    EXPECT_TRUE(reply) << c.method << ": " << reply.error;
    // Compared right after the reply with no further waiting, so the action must have run by the
    // time the host has its answer.
    EXPECT_EQ(actions_, c.expected) << c.method;
  }
}

TEST_F(SniItem, ATooltipChangeIsSignalledAndReadBackAlsoWhenEmpty) {
  auto item = export_item();
  ASSERT_TRUE(item);
  ASSERT_EQ(tooltip_text(*item), "Talvexia");
  // Subscribed before the first change, so that no signal can be missed.
  SignalCounter new_tooltip(host_.get(), g_dbus_connection_get_unique_name(item_bus_.get()), "/StatusNotifierItem",
                            "org.kde.StatusNotifierItem", "NewToolTip");
  int expected_signals = 0;
  for (const char* text : {"3 new jobs", ""}) {
    ASSERT_TRUE(item->set_tooltip(text));
    ++expected_signals;
    // The count is a running total, 1 after the first text and 2 after the empty one, so clearing
    // the tooltip must send a signal of its own.
    EXPECT_TRUE(spin_until([&] { return new_tooltip.count() == expected_signals; })) << '"' << text << '"';
    // For the empty text this also tells an empty title from a property that is gone, which would
    // read as "<no tooltip>".
    EXPECT_EQ(tooltip_text(*item), text);
  }
}

TEST_F(SniItem, AWatcherThatAppearsLaterGetsTheItemAndSoDoesARestartedOne) {
  auto item = export_item();
  ASSERT_TRUE(item);
  // The item is on the bus with nobody to register with.
  ASSERT_TRUE(wait_for_name_owner(host_.get(), item->bus_name()));
  ASSERT_TRUE(item_property(*item, "Id"));

  // Nothing is called on the item after this, so the registration can only come from the item
  // noticing the watcher itself.
  auto watcher = std::make_unique<FakeWatcher>(bus_);
  ASSERT_TRUE(watcher->wait_for_registrations(1));
  EXPECT_EQ(watcher->registrations()[0].service, item->bus_name());

  // The old watcher has to go first: a plain assignment would build the new one while the old one
  // was still on the bus.
  watcher.reset();
  watcher = std::make_unique<FakeWatcher>(bus_);
  ASSERT_TRUE(watcher->wait_for_registrations(1));
  EXPECT_EQ(watcher->registrations()[0].service, item->bus_name());
}

TEST_F(SniItem, ATakenNameOrPathFailsTheExport) {
  // Kept alive to the end, as it holds the path and the name that both later exports collide with.
  auto first = export_item(1);
  ASSERT_TRUE(first);
  // Same connection: the object path is taken.
  auto same_path = StatusNotifierItem::export_item(item_bus_.get(), fw::sni::item_bus_name(2), {}, {});
  ASSERT_FALSE(same_path);
  EXPECT_NE(same_path.error().find("cannot export the tray item"), std::string::npos) << same_path.error();
  // Another connection: the bus name is taken.
  auto other = bus_.connect();
  // The path is free on this connection, so only the name, owned by the first one, can make the
  // export fail.
  auto same_name = StatusNotifierItem::export_item(other.get(), fw::sni::item_bus_name(1), {}, {});
  ASSERT_FALSE(same_name);
  EXPECT_EQ(same_name.error(), "cannot take the bus name " + fw::sni::item_bus_name(1) + ": it is taken");
}

}  // namespace
