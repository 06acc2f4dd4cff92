// The application shell on the real GTK backend, each test with an X server
// and a session bus of its own, driven the way a tray host drives it: the item registers
// (also with a watcher that comes later), its tooltip, icon and menu read
// back, clicks and menu items act on the main window, closing hides, "Quit"
// ends the process with 0, and no session bus ends the start-up.
#include <gtest/gtest.h>

#include "bus_fixtures.h"
#include "private_display.h"
#include "icons/icon_images.h"

namespace {

using namespace tray_tests;

// The menu lives at a second path of the same bus name, "/MenuBar", which menu_items() and
// menu_click() use.
constexpr const char kItemPath[] = "/StatusNotifierItem";
constexpr const char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr const char kProbeName[] = "ai.talvexia.TrayShellProbe";

class TrayShell : public ::testing::Test {
 protected:
  // The home and XDG folders lie in the test's temporary folder. The bus address is a parameter
  // because one test passes an address that nothing listens on.
  std::map<std::string, std::string> environment(const std::string& bus_address) const {
    const auto home = home_.path();
    return {{"DBUS_SESSION_BUS_ADDRESS", bus_address},
            {"DISPLAY", display_.name()},
            {"GDK_BACKEND", "x11"},
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"NO_AT_BRIDGE", "1"}};
  }

  // Starts the program and waits until its start-up hook has run.
  void start(bool watcher_first = true) {
    // The watcher has to be on the bus before the program starts, or the item would take the path
    // for late watchers. With false, watcher_ stays null and must not be used.
    if (watcher_first) watcher_ = std::make_unique<FakeWatcher>(bus_);
    app_ = std::make_unique<ChildProgram>(std::vector<std::string>{TRAY_SHELL_APP}, environment(bus_.address()));
    // The program asks for this name last in its set-up hook, after registering /probe, so once
    // the name has an owner, probe calls find their object.
    ASSERT_TRUE(wait_for_name_owner(host_.get(), kProbeName)) << app_->output();
    // The item's bus name holds the process id and a running number: process 4321 gives
    // "org.kde.StatusNotifierItem-4321-1".
    item_ = "org.kde.StatusNotifierItem-" + app_->pid() + "-1";
    if (watcher_first) {
      ASSERT_TRUE(watcher_->wait_for_registrations(1)) << app_->output();
      ASSERT_EQ(watcher_->registrations()[0].service, item_);
    }
  }

  // Calls a probe method that takes nothing and answers one boolean. A failed call reads as false
  // but is also recorded as a failure, so an EXPECT_FALSE on the result cannot hide it.
  bool probe(const char* method) {
    auto reply = call_method(host_.get(), kProbeName, "/probe", kProbeName, method, nullptr);
    EXPECT_TRUE(reply) << method << ": " << reply.error;
    // GVariant writes a gboolean, which is as wide as an int, so the target cannot be a bool.
    gboolean value = FALSE;
    if (reply) g_variant_get(reply.value.get(), "(b)", &value);
    return value;
  }
  MethodReply probe_call(const char* method, GVariant* parameters) {
    return call_method(host_.get(), kProbeName, "/probe", kProbeName, method, parameters);
  }
  bool window_visible() { return probe("MainWindowVisible"); }

  // Leaves a value in the page's script state, which a reload would lose.
  void mark_page(const char* mark) {
    // Marking waits for the load to end, since a mark set earlier could sit in a document that the
    // load then replaces.
    auto loaded = probe_call("WaitForPage", nullptr);
    ASSERT_TRUE(loaded) << loaded.error;
    auto marked = probe_call("MarkPage", g_variant_new("(s)", mark));
    ASSERT_TRUE(marked) << marked.error;
  }
  // Returns an empty string for a page without a mark, which is what a reload would leave. The
  // text is borrowed from the reply and copied into the result before the reply is released.
  std::string page_mark() {
    auto reply = probe_call("PageMark", nullptr);
    EXPECT_TRUE(reply) << reply.error;
    const gchar* mark = "";
    if (reply) g_variant_get(reply.value.get(), "(&s)", &mark);
    return mark;
  }

  MethodReply item_call(const char* method, GVariant* parameters) {
    return call_method(host_.get(), item_, kItemPath, kItemInterface, method, parameters);
  }
  // The two integers are the click's screen position. The tests probe the window right after the
  // reply without waiting, so they rely on the click having taken effect by then.
  void click(const char* method) {
    auto reply = item_call(method, g_variant_new("(ii)", 640, 2));
    ASSERT_TRUE(reply) << method << ": " << reply.error;
  }

  VariantPtr item_property(const char* name) {
    return get_property(host_.get(), item_, kItemPath, kItemInterface, name);
  }
  std::string tooltip_text() {
    auto tooltip = item_property("ToolTip");
    if (!tooltip) return "<none>";
    const gchar* text = nullptr;
    g_variant_get_child(tooltip.get(), 2, "&s", &text);
    return text;
  }

  // The menu's items as the host sees them: label to dbusmenu id.
  std::map<std::string, gint32> menu_items() {
    // An empty name list asks for all properties; in the call, parent 0 is the menu's root and
    // depth -1 means the whole tree.
    const gchar* all[] = {nullptr};
    auto reply = call_method(host_.get(), item_, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                             g_variant_new("(ii^as)", 0, -1, all));
    EXPECT_TRUE(reply) << reply.error;
    std::map<std::string, gint32> items;
    if (!reply) return items;
    // The reply is a revision number followed by the root item, and an item is its id, its
    // properties and its children. Hence child 1 of the reply, then child 2 of the root.
    g_autoptr(GVariant) layout = g_variant_get_child_value(reply.value.get(), 1);
    g_autoptr(GVariant) children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      // The children are an array of variants, so each one has to be unboxed before its structure
      // can be read.
      g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
      g_autoptr(GVariant) child = g_variant_get_variant(boxed);
      gint32 id = 0;
      g_autoptr(GVariant) props = nullptr;
      g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
      const gchar* label = nullptr;
      // Entries without a label are left out. Two entries with the same label would share one key,
      // and the later id would win.
      if (g_variant_lookup(props, "label", "&s", &label)) items[label] = id;
    }
    return items;
  }
  // Sends the dbusmenu event for a click: item id, event name, a data value and a timestamp of 0.
  MethodReply menu_click(gint32 id) {
    return call_method(host_.get(), item_, "/MenuBar", "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  }

  // Members are built from top to bottom and destroyed in reverse. The bus must precede host_,
  // whose initializer connects to it, and the program object goes before the watcher, the bus, the
  // display and the home folder it was started with.
  ScopedMainContext context_;
  TempFolder home_;
  PrivateDisplay display_;
  PrivateBus bus_;
  ObjectPtr<GDBusConnection> host_ = bus_.connect();
  std::unique_ptr<FakeWatcher> watcher_;
  std::unique_ptr<ChildProgram> app_;
  std::string item_;
};

TEST_F(TrayShell, TheItemRegistersWithItsTooltipIconAndMenu) {
  // A failed ASSERT inside start() only leaves start(). The wrapper ends the test as well, before
  // it uses an item that is not there.
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_TRUE(window_visible());

  EXPECT_EQ(tooltip_text(), "Talvexia");
  auto title = item_property("Title");
  ASSERT_TRUE(title);
  EXPECT_STREQ(g_variant_get_string(title.get(), nullptr), "Talvexia");
  // The application's identifier keeps the id apart from other programs' trays.
  auto id = item_property("Id");
  ASSERT_TRUE(id);
  EXPECT_STREQ(g_variant_get_string(id.get(), nullptr), "ai.talvexia.tray-shell-test-main-tray");
  auto is_menu = item_property("ItemIsMenu");
  ASSERT_TRUE(is_menu);
  EXPECT_FALSE(g_variant_get_boolean(is_menu.get()));

  auto pixmaps = item_property("IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
  gint32 width = 0, height = 0;
  g_autoptr(GVariant) bytes = nullptr;
  g_variant_get_child(pixmaps.get(), 0, "(ii@ay)", &width, &height, &bytes);
  EXPECT_EQ(width, 48);
  EXPECT_EQ(height, 48);
  gsize size = 0;
  const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  // 48 x 48 pixels of 4 bytes make 9216. The loop below reads both arrays up to that size, so a
  // wrong size must stop here.
  ASSERT_EQ(size, 9216u);
  const auto& rgba = talvexia::TRAY_ICON_IMAGE;
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < size; i += 4) {
    // The item sends alpha first while the embedded image has it last: for the second pixel, i =
    // 4, argb[4] is compared with rgba[7] and argb[5] with rgba[4].
    if (argb[i] != rgba[i + 3] || argb[i + 1] != rgba[i] || argb[i + 2] != rgba[i + 1] || argb[i + 3] != rgba[i + 2])
      ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u) << "pixels not sent as A, R, G, B";

  auto items = menu_items();
  EXPECT_EQ(items.size(), 2u);
  EXPECT_TRUE(items.count("Show Talvexia"));
  EXPECT_TRUE(items.count("Quit"));
}

TEST_F(TrayShell, SetTrayTooltipChangesTheTooltipAlsoToEmpty) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The counter has to listen before the first change, or that signal could be missed. It counts
  // on across both rounds, so 1 is expected after the first text and 2 after the empty one.
  SignalCounter changes(host_.get(), item_, kItemPath, kItemInterface, "NewToolTip");
  int signalled = 0;
  for (const char* text : {"2 new jobs", ""}) {
    auto set = probe_call("SetTrayTooltip", g_variant_new("(s)", text));
    ASSERT_TRUE(set) << set.error;
    ++signalled;
    EXPECT_TRUE(spin_until([&] { return changes.count() == signalled; })) << '"' << text << '"';
    EXPECT_EQ(tooltip_text(), text);
  }
}

TEST_F(TrayShell, ActivateTogglesTheWindowAndKeepsItsPageOtherClicksDoNot) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(mark_page("before hiding"));
  ASSERT_TRUE(window_visible());
  click("Activate");
  EXPECT_FALSE(window_visible());
  click("Activate");
  EXPECT_TRUE(window_visible());
  // The mark survives only if hiding and showing kept the same document.
  EXPECT_EQ(page_mark(), "before hiding");

  click("SecondaryActivate");
  EXPECT_TRUE(window_visible());
  click("ContextMenu");
  EXPECT_TRUE(window_visible());
  EXPECT_TRUE(probe("MainWindowExists"));
}

// The menu is opened over a hidden window: a window coming to the front
// takes the pointer grab from an open menu, which then closes.
TEST_F(TrayShell, ARightClickOpensTheMenuAndLeavesAHiddenWindowHidden) {
  ASSERT_NO_FATAL_FAILURE(start());
  click("Activate");
  ASSERT_FALSE(window_visible());
  click("ContextMenu");
  EXPECT_TRUE(probe("PopupMenuShown")) << "the right click did not open the menu";
  EXPECT_FALSE(window_visible());
}

TEST_F(TrayShell, ShowFromTheRightClickMenuBringsTheWindowBack) {
  ASSERT_NO_FATAL_FAILURE(start());
  click("Activate");
  ASSERT_FALSE(window_visible());
  click("ContextMenu");
  // A good reply only says that a menu was open, because the probe answers before it activates the
  // item. The visibility check shows that the choice worked.
  auto show = probe_call("ChoosePopupMenuItem", g_variant_new("(s)", "Show Talvexia"));
  ASSERT_TRUE(show) << show.error;
  EXPECT_TRUE(window_visible());
}

TEST_F(TrayShell, QuitFromTheRightClickMenuEndsTheProcessWithExitCodeZero) {
  ASSERT_NO_FATAL_FAILURE(start());
  click("Activate");
  ASSERT_FALSE(window_visible());
  click("ContextMenu");
  // This reply can be asserted although the program ends: the probe flushes it before choosing the
  // item.
  auto quit = probe_call("ChoosePopupMenuItem", g_variant_new("(s)", "Quit"));
  ASSERT_TRUE(quit) << quit.error;
  EXPECT_EQ(app_->wait_for_exit(), std::optional<int>(0)) << app_->output();
}

TEST_F(TrayShell, ShowBringsTheWindowBackAndKeepsAVisibleOneVisible) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto items = menu_items();
  ASSERT_TRUE(items.count("Show Talvexia"));
  const gint32 show = items.at("Show Talvexia");

  click("Activate");
  ASSERT_FALSE(window_visible());
  ASSERT_TRUE(menu_click(show));
  EXPECT_TRUE(window_visible());
  // The second click finds the window already visible; an item that toggled, as Activate does,
  // would hide it here.
  ASSERT_TRUE(menu_click(show));
  EXPECT_TRUE(window_visible());
}

TEST_F(TrayShell, ClosingTheWindowHidesItAndTheApplicationRunsOn) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(mark_page("before closing"));
  auto closed = probe_call("CloseMainWindow", nullptr);
  ASSERT_TRUE(closed) << closed.error;
  EXPECT_FALSE(window_visible());
  // A destroyed window would not be visible either, so this check tells hiding from destroying.
  EXPECT_TRUE(probe("MainWindowExists")) << "the window was destroyed";
  EXPECT_TRUE(app_->running());
  // The tray still works and brings the same window and page back.
  click("Activate");
  EXPECT_TRUE(window_visible());
  EXPECT_EQ(page_mark(), "before closing");
}

TEST_F(TrayShell, QuitEndsTheProcessWithExitCodeZero) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto items = menu_items();
  ASSERT_TRUE(items.count("Quit"));
  // The reply may be lost as the process ends; the exit code is what counts.
  (void)menu_click(items.at("Quit"));
  EXPECT_EQ(app_->wait_for_exit(), std::optional<int>(0)) << app_->output();
}

TEST_F(TrayShell, AWatcherThatComesLaterGetsTheItem) {
  ASSERT_NO_FATAL_FAILURE(start(/*watcher_first=*/false));
  // The start-up must succeed with no watcher on the bus; only then does one appear, and the item
  // has to register with it unprompted.
  EXPECT_TRUE(window_visible());
  FakeWatcher watcher(bus_);
  ASSERT_TRUE(watcher.wait_for_registrations(1)) << app_->output();
  EXPECT_EQ(watcher.registrations()[0].service, item_);
}

TEST_F(TrayShell, WithoutASessionBusTheStartEndsWithTheSetupError) {
  // The socket path lies in the test's own folder and is never created, so connecting fails.
  const auto absent = "unix:path=" + (home_.path() / "no-bus-here").string();
  // start() is of no use here, as it would wait for a probe name that never appears.
  ChildProgram app({TRAY_SHELL_APP}, environment(absent));
  auto code = app.wait_for_exit();
  ASSERT_TRUE(code) << app.output();
  EXPECT_NE(*code, 0);
  EXPECT_NE(app.output().find("Failed to setup app: error encountered during setup hook: cannot connect to the "
                              "session bus: "),
            std::string::npos)
      << app.output();
}

}  // namespace
