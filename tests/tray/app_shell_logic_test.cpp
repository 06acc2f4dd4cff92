// The start-up hook and the tray and window handlers on the headless
// backend: what the hook creates, what each tray event, menu item and window
// event does to the main window.
#include <gtest/gtest.h>

#include <thread>

#include "icons/icon_images.h"
#include "lib/app_setup.h"
#include "lib/tray_handlers.h"
#include "support/child_process.h"
#include "support/headless_backend.h"
#include "support/temp_home.h"


namespace {

using namespace std::chrono_literals;
using fw::ButtonState;
using fw::MouseButton;
using fw::TrayIconEvent;
using testing_support::TestApp;

// Sets the starting visibility of the first window; at(0) throws if the default context has none.
fw::AppContext context_with_main_window(bool visible) {
  fw::AppContext context = TestApp::default_context();
  context.windows.at(0).visible = visible;
  return context;
}

// Runs the real hook and then feeds events to the handlers it installed. Tests call set_up_shell()
// first, since tray_ is empty until then.
class ShellOnHeadless : public ::testing::Test {
 protected:
  explicit ShellOnHeadless(bool window_visible = true)
      : app_(TestApp::shell_builder(), context_with_main_window(window_visible)) {}

  // The hook runs on the loop thread. Reading outcome afterwards relies on on_loop returning only
  // when its task has run.
  fw::Result<void> run_app_setup() {
    std::optional<fw::Result<void>> outcome;
    app_.on_loop([&] { outcome = talvexia::app_setup(app_.app()); });
    // A task posted now runs after anything the hook posted.
    app_.on_loop([] {});
    return std::move(*outcome);
  }

  // Copies the attributes that the hook gave to the backend, handlers included. An ASSERT in here
  // ends just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  void set_up_shell() {
    auto outcome = run_app_setup();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(app_.backend().trays().size(), 1u);
    tray_ = app_.backend().trays().front()->attributes;
  }

  // Delivered on the loop, as the backend delivers them.
  void tray_event(TrayIconEvent event) {
    app_.on_loop([&] { tray_.on_tray_event(app_.app(), event); });
  }
  // Calls the handler directly with the id, so tests can also send ids that no menu item has.
  void menu_event(const std::string& id) {
    app_.on_loop([&] { tray_.on_menu_event(app_.app(), id); });
  }
  // Goes through the host as a real window event would, and returns whether a handler refused the
  // close.
  bool window_event(fw::WindowEventKind kind) {
    fw::WindowEvent event(kind);
    app_.on_loop([&] { app_.backend().host()->handle_window_event("main", event); });
    return event.close_refused();
  }
  // Sets a starting state without the tray code under test. It dereferences the lookup, so the
  // main window must exist.
  void set_visible(bool visible) {
    app_.on_loop([&] {
      auto w = *fw::get_webview_window(app_.app(), "main");
      (void)(visible ? fw::show_window(w) : fw::hide_window(w));
    });
  }
  bool visible() { return app_.backend().window_visible("main"); }
  int focus_count() { return app_.backend().focus_count("main"); }

  // Declared before app_, so the temporary home is in place before the app is built and outlives
  // it.
  testing_support::TempHome home_;  // the hook registers the URL scheme
  TestApp app_;
  fw::TrayIconAttributes tray_;
};

// Starting hidden means that a visible window after the hook can only be the hook's doing.
class ShellStartingHidden : public ShellOnHeadless {
 protected:
  ShellStartingHidden() : ShellOnHeadless(false) {}
};

TEST_F(ShellStartingHidden, AppSetupMakesTheTrayKeepsItsHandleAndShowsTheWindow) {
  ASSERT_NO_FATAL_FAILURE(set_up_shell());
  EXPECT_EQ(tray_.id, "main-tray");
  EXPECT_EQ(tray_.tooltip, "Talvexia");
  EXPECT_FALSE(tray_.menu_on_left_click);
  EXPECT_TRUE(tray_.on_menu_event);
  EXPECT_TRUE(tray_.on_tray_event);
  EXPECT_EQ(tray_.icon.width, 48u);
  EXPECT_EQ(tray_.icon.height, 48u);
  // This form of std::equal also compares the lengths, so a truncated image would fail.
  EXPECT_TRUE(std::equal(tray_.icon.rgba.begin(), tray_.icon.rgba.end(), talvexia::TRAY_ICON_IMAGE.begin(),
                         talvexia::TRAY_ICON_IMAGE.end()));

  ASSERT_TRUE(tray_.menu);
  struct Expected {
    const char* id;
    const char* text;
  };
  const Expected items[] = {{"show", "Show Talvexia"}, {"quit", "Quit"}};
  ASSERT_EQ(tray_.menu->items.size(), std::size(items));
  for (std::size_t i = 0; i < std::size(items); ++i) {
    const fw::MenuItem& item = tray_.menu->items[i];
    EXPECT_EQ(item.id, items[i].id);
    EXPECT_EQ(item.text, items[i].text);
    EXPECT_TRUE(item.enabled) << item.id;
    EXPECT_FALSE(item.accelerator) << item.id;
  }

  // The hook must keep the tray handle in the app's state as well as register the tray under its
  // id.
  auto stored = fw::get_state<fw::TrayRef>(app_.app());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->id(), "main-tray");
  EXPECT_TRUE(fw::find_tray_by_id(app_.app(), "main-tray"));

  EXPECT_TRUE(visible());
  EXPECT_EQ(focus_count(), 1);
}

// Fixes the order within the hook: the tray comes first, and its failure returns before the window
// is shown or the close handler is installed.
TEST_F(ShellStartingHidden, AFailedTrayEndsTheHookBeforeTheWindowIsTouched) {
  app_.backend().fail_tray_creation = true;
  auto outcome = run_app_setup();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "no tray host");
  EXPECT_FALSE(fw::get_state<fw::TrayRef>(app_.app()));
  EXPECT_FALSE(fw::find_tray_by_id(app_.app(), "main-tray"));
  EXPECT_FALSE(visible());
  EXPECT_EQ(focus_count(), 0);
  // Nor is the close handler installed.
  EXPECT_FALSE(window_event(fw::WindowEventKind::CloseRequested));
}

TEST(ShellWithoutMainWindow, AppSetupStillMakesTheTrayAndTheHandlersDoNothing) {
  fw::AppContext context = TestApp::default_context();
  // With no window to find, the hook must still succeed, and the handlers must return without
  // creating a window or ending the loop.
  context.windows.clear();
  testing_support::TempHome home;
  TestApp app(TestApp::shell_builder(), context);
  std::optional<fw::Result<void>> outcome;
  app.on_loop([&] { outcome = talvexia::app_setup(app.app()); });
  ASSERT_TRUE(*outcome) << outcome->error();
  ASSERT_TRUE(fw::find_tray_by_id(app.app(), "main-tray"));
  auto attributes = app.backend().trays().front()->attributes;
  TrayIconEvent click;
  app.on_loop([&] {
    attributes.on_tray_event(app.app(), click);
    attributes.on_menu_event(app.app(), "show");
  });
  EXPECT_FALSE(app.backend().has_window("main"));
  EXPECT_FALSE(app.loop_ended());
}

// Position and rectangle are the same for all events, so the cases differ only in kind, button and
// state.
TrayIconEvent make_event(TrayIconEvent::Kind kind, MouseButton button, ButtonState state) {
  TrayIconEvent event;
  event.kind = kind;
  event.id = "main-tray";
  event.button = button;
  event.button_state = state;
  event.position = {812, 4};
  event.rect = {800, 0, 24, 24};
  return event;
}

struct TrayEventCase {
  const char* name;
  TrayIconEvent event;
  // True when the event must flip the window's visibility.
  bool toggles;
};

TEST_F(ShellOnHeadless, OnlyAReleasedLeftClickTogglesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(set_up_shell());
  using K = TrayIconEvent::Kind;
  // Enter, move and leave carry the same button and state as the click that toggles, so a handler
  // that ignored the kind would fail on them.
  const TrayEventCase cases[] = {
      {"left up", make_event(K::Click, MouseButton::Left, ButtonState::Up), true},
      {"left down", make_event(K::Click, MouseButton::Left, ButtonState::Down), false},
      {"right up", make_event(K::Click, MouseButton::Right, ButtonState::Up), false},
      {"right down", make_event(K::Click, MouseButton::Right, ButtonState::Down), false},
      {"middle up", make_event(K::Click, MouseButton::Middle, ButtonState::Up), false},
      {"left double click", make_event(K::DoubleClick, MouseButton::Left, ButtonState::Up), false},
      {"right double click", make_event(K::DoubleClick, MouseButton::Right, ButtonState::Up), false},
      {"enter", make_event(K::Enter, MouseButton::Left, ButtonState::Up), false},
      {"move", make_event(K::Move, MouseButton::Left, ButtonState::Up), false},
      {"leave", make_event(K::Leave, MouseButton::Left, ButtonState::Up), false},
  };
  for (const auto& c : cases) {
    for (bool was_visible : {true, false}) {
      set_visible(was_visible);
      // The count accumulates over the test, so each case compares against a fresh baseline. For
      // "left up" on a hidden window it must rise by 1; on a visible window the click hides it and
      // the count stays.
      const int focused = focus_count();
      tray_event(c.event);
      const bool now_visible = c.toggles ? !was_visible : was_visible;
      EXPECT_EQ(visible(), now_visible) << c.name << (was_visible ? " on a visible window" : " on a hidden window");
      // Coming back means coming to the front; anything else leaves focus alone.
      EXPECT_EQ(focus_count(), focused + (c.toggles && !was_visible ? 1 : 0)) << c.name;
    }
  }
}

TEST_F(ShellOnHeadless, EveryReleaseTogglesOnceAlsoAroundADoubleClick) {
  ASSERT_NO_FATAL_FAILURE(set_up_shell());
  using K = TrayIconEvent::Kind;
  // What a host reports for a quick double click: two whole clicks and the double click.
  const TrayIconEvent sequence[] = {
      make_event(K::Click, MouseButton::Left, ButtonState::Down), make_event(K::Click, MouseButton::Left, ButtonState::Up),
      make_event(K::Click, MouseButton::Left, ButtonState::Down), make_event(K::DoubleClick, MouseButton::Left, ButtonState::Up),
      make_event(K::Click, MouseButton::Left, ButtonState::Up)};
  std::vector<bool> seen;
  for (const auto& event : sequence) {
    tray_event(event);
    seen.push_back(visible());
  }
  // The window starts visible. The first release hides it, the second press and the double click
  // change nothing, and the last release shows it again, so a quick double click ends where it
  // began.
  EXPECT_EQ(seen, (std::vector<bool>{true, false, false, false, true}));
}

TEST_F(ShellOnHeadless, ShowBringsTheWindowForwardWithoutToggling) {
  ASSERT_NO_FATAL_FAILURE(set_up_shell());
  for (bool was_visible : {true, false}) {
    set_visible(was_visible);
    const int focused = focus_count();
    menu_event("show");
    EXPECT_TRUE(visible()) << (was_visible ? "from visible" : "from hidden");
    // Focus must rise by 1 even if the window was already visible, since it may be behind others.
    EXPECT_EQ(focus_count(), focused + 1);
  }
}

TEST_F(ShellOnHeadless, OtherMenuIdsChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(set_up_shell());
  // Near misses in case, trailing space and length, plus the empty id and the tray's own id: an
  // item is matched by its exact id.
  for (const char* id : {"Show", "show ", "sho", "Quit", "quit ", "", "main-tray"}) {
    for (bool was_visible : {true, false}) {
      set_visible(was_visible);
      const int focused = focus_count();
      menu_event(id);
      EXPECT_EQ(visible(), was_visible) << '"' << id << '"';
      EXPECT_EQ(focus_count(), focused) << '"' << id << '"';
      // An ASSERT, because the next round needs a running loop to carry its tasks.
      ASSERT_FALSE(app_.loop_ended()) << '"' << id << "\" ended the application";
    }
  }
}

TEST(ShellQuit, QuitEndsTheEventLoopWithExitCodeZero) {
  auto backend = std::make_unique<testing_support::HeadlessBackend>();
  // Ownership of the backend moves into the app below; this plain pointer keeps it reachable for
  // posting and stays valid while the app lives.
  testing_support::HeadlessBackend* loop = backend.get();
  auto built = fw::build_app({}, TestApp::default_context(), std::move(backend));
  ASSERT_TRUE(built) << built.error();
  fw::App app = built.value();
  // Starts at -1 so that the 0 checked at the end must have come from the loop.
  int exit_code = -1;
  std::thread thread([&] { exit_code = fw::run_app_loop(app); });
  while (!loop->post([app] { talvexia::handle_tray_menu_event(app.handle(), "quit"); })) std::this_thread::yield();
  // A post that is refused is the sign that the loop has ended; the wait gives up after 10
  // seconds.
  const bool ended = testing_support::wait_until([&] { return !loop->post([] {}); }, 10s);
  if (!ended) loop->quit(99);  // let the thread end so the failure is reported, not hung
  // Joining first makes the thread's write to exit_code visible to the check below.
  thread.join();
  EXPECT_TRUE(ended) << "\"quit\" did not end the event loop";
  EXPECT_EQ(exit_code, 0);
}

TEST_F(ShellOnHeadless, ACloseRequestIsRefusedAndHidesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(set_up_shell());
  ASSERT_TRUE(visible());
  // Refusing the close is what keeps the window alive; hiding it alone would still let it be
  // destroyed, and the tray would have nothing to bring back.
  EXPECT_TRUE(window_event(fw::WindowEventKind::CloseRequested));
  EXPECT_FALSE(visible());
  EXPECT_FALSE(app_.loop_ended());
  EXPECT_TRUE(app_.backend().has_window("main"));
  // The tray brings it back.
  tray_event(make_event(TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Up));
  EXPECT_TRUE(visible());
}

TEST_F(ShellOnHeadless, OtherWindowEventsLeaveTheWindowAlone) {
  ASSERT_NO_FATAL_FAILURE(set_up_shell());
  using W = fw::WindowEventKind;
  for (W kind : {W::Moved, W::Resized, W::Focused, W::Unfocused, W::ScaleFactorChanged, W::DragDrop,
                 W::ThemeChanged}) {
    // Each kind is tried on a shown and on a hidden window, so a handler that hid it, on losing
    // focus for instance, or that showed it would be caught.
    for (bool was_visible : {true, false}) {
      set_visible(was_visible);
      EXPECT_FALSE(window_event(kind)) << static_cast<int>(kind);
      EXPECT_EQ(visible(), was_visible) << static_cast<int>(kind);
    }
  }
}

}  // namespace
