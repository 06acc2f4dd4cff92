// The core modules path, event, window and app as the page calls them:
// through the bridge and the program's own capability set, on the headless
// backend, with the application's own close handler on the main window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "config/app_context.h"
#include "config/embedded_assets.h"
#include "framework/app_inner.h"
#include "lib/app_setup.h"
#include "support/headless_backend.h"

namespace {

using testing_support::TestApp;

// Sets environment variables for one test and puts the old values back.
class Environment {
 public:
  // Undoes the changes newest first, so that a variable set twice ends at its oldest value. With
  // XDG_DATA_HOME set to "/x/data" and then unset, the log holds the original and "/x/data"; going
  // backwards writes "/x/data" and then the original over it.
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      // An empty optional means the variable did not exist, which is different from existing with
      // an empty value.
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  // Passing std::nullopt removes the variable for the rest of the test.
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied into a string before the change, because the pointer from getenv may
    // no longer hold it after setenv or unsetenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  // A log of changes rather than a map by name: repeated names stay as separate entries, in the
  // order they were made.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class CoreModules : public ::testing::Test {
 protected:
  // A plain builder: no plugin, command handler or close handler is added by the test. What
  // answers is built into the framework, under the program's real capabilities.
  void SetUp() override {
    app_ = std::make_unique<TestApp>(fw::AppBuilder{},
                                     talvexia::build_app_context(talvexia::embedded_asset_table()));
  }

  // Hands back the result untouched, for tests that expect a refusal. The label is the window the
  // call comes from, which the capability check looks at.
  fw::Result<fw::Json> call(const std::string& command, fw::Json args = fw::Json::object(),
                            const std::string& label = "main") {
    return app_->call_from_page(command, std::move(args), label);
  }
  // For calls that should succeed. A failure is recorded without ending the test, and the returned
  // "failed: ..." text makes the caller's comparison fail with the reason in view.
  fw::Json value_of(const std::string& command, fw::Json args = fw::Json::object()) {
    auto reply = call(command, std::move(args));
    EXPECT_TRUE(reply.ok()) << command << ": " << reply.error();
    return reply.ok() ? reply.value() : fw::Json("failed: " + reply.error());
  }
  // The application's own handler: a close request hides the main window.
  // It holds the application weakly, so the test's application can end.
  void install_app_close_handler() {
    // Tests call this before asking for a close; without it the close goes through, as
    // WithoutARefusingHandlerCloseEndsTheWindow shows.
    auto window = fw::get_webview_window(app_->app(), "main");
    ASSERT_TRUE(window);
    std::weak_ptr<fw::AppInner> weak = app_->app().shared();
    // The weak pointer is locked anew for each event, and an event that comes after the
    // application has gone is ignored. The window handle is rebuilt from the locked application,
    // so the closure itself keeps nothing alive.
    ASSERT_TRUE(fw::on_window_event(*window, [weak](fw::WindowEvent& e) {
                  if (auto inner = weak.lock())
                    talvexia::handle_main_window_event(fw::WebWindow(fw::AppRef(inner), "main"), e);
                }).ok());
  }

  std::unique_ptr<TestApp> app_;
};

TEST_F(CoreModules, PathResolvesTheBaseFoldersOfTheIdentifier) {
  // SetUp has already built the application, so these values count only because the folders are
  // worked out at each call and not once at start.
  Environment env;
  env.set("HOME", "/home/ada");
  env.set("XDG_CONFIG_HOME", "/x/config");
  env.set("XDG_DATA_HOME", "/x/data");
  env.set("XDG_CACHE_HOME", "/x/cache");
  // AppData and AppLocalData share one folder here, and AppLog is "logs" below it rather than a
  // root of its own. Two entries pass a number instead of a name, since the command accepts both.
  const std::vector<std::pair<fw::Json, std::string>> folders = {
      {"AppConfig", "/x/config/ai.talvexia.windows"},  {"AppData", "/x/data/ai.talvexia.windows"},
      {"AppLocalData", "/x/data/ai.talvexia.windows"}, {"AppCache", "/x/cache/ai.talvexia.windows"},
      {"AppLog", "/x/data/ai.talvexia.windows/logs"},  {2, "/x/data/ai.talvexia.windows"},
      {5, "/x/data/ai.talvexia.windows/logs"},         {"Home", "/home/ada"},
  };
  for (const auto& [directory, expected] : folders)
    EXPECT_EQ(value_of("plugin:path|resolve_directory", {{"directory", directory}}), expected)
        << directory;
  // The optional "path" is appended to the resolved folder.
  EXPECT_EQ(
      value_of("plugin:path|resolve_directory", {{"directory", "AppData"}, {"path", "logos"}}),
      "/x/data/ai.talvexia.windows/logos");

  // Unset or relative XDG values fall back to the home folder's defaults.
  env.set("XDG_DATA_HOME", std::nullopt);
  // A relative value is treated as if it were unset; it is not resolved against the working
  // directory.
  env.set("XDG_CACHE_HOME", "relative/cache");
  EXPECT_EQ(value_of("plugin:path|resolve_directory", {{"directory", "AppData"}}),
            "/home/ada/.local/share/ai.talvexia.windows");
  EXPECT_EQ(value_of("plugin:path|resolve_directory", {{"directory", "AppCache"}}),
            "/home/ada/.cache/ai.talvexia.windows");

  // XDG_DATA_HOME is still unset from above, so now both sources for the data folder are missing.
  // With either one absolute the call would succeed.
  env.set("HOME", std::nullopt);
  auto nowhere = call("plugin:path|resolve_directory", {{"directory", "AppData"}});
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(
      nowhere.error(),
      "cannot resolve the Data folder: neither XDG_DATA_HOME nor HOME is set to an absolute path");
  // HOME is still missing here, yet the complaint is about the name: an unknown folder is refused
  // before its location is looked for.
  auto unknown = call("plugin:path|resolve_directory", {{"directory", "Desktop"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().find("unknown base folder \"Desktop\""), std::string::npos)
      << unknown.error();
}

// None of these paths has to exist: the answers come from the text alone, without a look at the
// disk or the working directory.
TEST_F(CoreModules, PathArithmeticIsLexical) {
  struct Case {
    std::string command;
    fw::Json args;
    fw::Json expected;
  };
  // In "a", "..", "..", "b" the first ".." cancels "a" and the second has nothing left to cancel,
  // so it stays: "../b". At the root it is dropped instead, so "/../a" is "/a". An absolute later
  // part does not start over: "/data" with "/logos" is "/data/logos". Nothing at all becomes ".".
  const std::vector<Case> cases = {
      {"join",
       {{"paths", {"/data/ai.talvexia.windows", "logos"}}},
       "/data/ai.talvexia.windows/logos"},
      {"join", {{"paths", {"/data/", "logos/", "acme.png"}}}, "/data/logos/acme.png"},
      {"join", {{"paths", {"/data", "", "/logos"}}}, "/data/logos"},
      {"join", {{"paths", {"a", "..", "..", "b"}}}, "../b"},
      {"join", {{"paths", fw::Json::array()}}, "."},
      {"normalize", {{"path", "/a//b/./c/../d/"}}, "/a/b/d"},
      {"normalize", {{"path", "/../a"}}, "/a"},
      {"normalize", {{"path", ""}}, "."},
      {"basename", {{"path", "/logos/acme.png"}}, "acme.png"},
      {"basename", {{"path", "/logos/acme.png"}, {"ext", ".png"}}, "acme"},
      {"basename", {{"path", "/logos/"}}, "logos"},
      {"dirname", {{"path", "/logos/acme.png"}}, "/logos"},
      {"dirname", {{"path", "/acme.png"}}, "/"},
      {"dirname", {{"path", "acme.png"}}, "."},
      {"extname", {{"path", "/logos/acme.tar.gz"}}, "gz"},
      {"is_absolute", {{"path", "/logos"}}, true},
      {"is_absolute", {{"path", "logos"}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value_of("plugin:path|" + c.command, c.args), c.expected)
        << c.command << " " << c.args.dump();

  // A leading dot marks a hidden name and not an extension. The command answers with an error in
  // these cases, not with an empty string, so callers must expect a failure for such paths.
  for (const std::string path : {"/logos/.hidden", "/logos/acme", "/"}) {
    auto none = call("plugin:path|extname", {{"path", path}});
    ASSERT_FALSE(none.ok()) << path;
    EXPECT_EQ(none.error(), "the path " + path + " has no extension");
  }
  // One wrong element refuses the whole call, and the text names the argument, the command and the
  // offending value.
  auto wrong = call("plugin:path|join", {{"paths", {"a", 3}}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(),
            "invalid args `paths` for command `plugin:path|join`: invalid type: integer `3`, "
            "expected a string");
}

TEST_F(CoreModules, EventsFromThePageReachPagesAndNativeListeners) {
  std::vector<fw::Json> heard;
  std::mutex heard_mutex;
  // The native listener gets its own copy of the payload under the mutex, as it need not run on
  // the test's thread.
  fw::listen_event(app_->app(), "feed-refresh", [&](const fw::Event& e) {
    std::lock_guard lock(heard_mutex);
    heard.push_back(e.payload);
  });

  // listen answers with the handler number it was given.
  EXPECT_EQ(value_of("plugin:event|listen", {{"event", "feed-refresh"}, {"handler", 7}}), 7);
  EXPECT_EQ(value_of("plugin:event|emit", {{"event", "feed-refresh"}, {"payload", {{"page", 1}}}}),
            nullptr);
  // The empty task goes through the same loop behind the queued delivery; without it the list read
  // next could still be empty.
  app_->on_loop([] {});  // page delivery is queued on the loop
  auto delivered = app_->backend().delivered_events();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].name, "feed-refresh");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(delivered[0].payload, (fw::Json{{"page", 1}}));
  {
    std::lock_guard lock(heard_mutex);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (fw::Json{{"page", 1}}));
  }

  // emit_to reaches the page of that window alone.
  EXPECT_EQ(value_of("plugin:event|emit_to",
                     {{"target", "main"}, {"event", "only-main"}, {"payload", 2}}),
            nullptr);
  // The backend records targeted events apart from those sent to all pages, so the single entry in
  // delivered_events stays single.
  auto targeted = app_->backend().targeted_events();
  ASSERT_EQ(targeted.size(), 1u);
  EXPECT_EQ(targeted[0].label, "main");
  EXPECT_EQ(targeted[0].name, "only-main");
  EXPECT_EQ(targeted[0].payload, 2);
  // The call comes from "main", and "oauth" is only its argument. That the capabilities cover the
  // label "oauth" does not help, since no such window is open.
  auto no_window = call("plugin:event|emit_to", {{"target", "oauth"}, {"event", "x"}});
  ASSERT_FALSE(no_window.ok());
  EXPECT_EQ(no_window.error(), "no window is labelled \"oauth\"");

  // An empty name, a space, a quote and a dot are each refused with the naming rule in the text.
  for (const std::string bad : {"", "with space", "quote\"", "a.b"}) {
    auto refused = call("plugin:event|listen", {{"event", bad}, {"handler", 1}});
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_NE(refused.error().find("event names hold only letters"), std::string::npos)
        << refused.error();
  }
  EXPECT_EQ(app_->backend().delivered_events().size(), 1u) << "a refused emit reached a page";
}

TEST_F(CoreModules, CloseRequestReachesThePageAndTheApplicationHidesTheWindow) {
  install_app_close_handler();
  // The window has to be visible first, or finding it hidden later would prove nothing.
  ASSERT_TRUE(app_->backend().window_visible("main"));

  // The call succeeds with null although the window stays open: the answer says that the request
  // was made, not that the window is gone.
  EXPECT_EQ(value_of("plugin:window|close"), nullptr);
  // The page is told through an event aimed at its own window, exactly once.
  auto targeted = app_->backend().targeted_events();
  ASSERT_EQ(targeted.size(), 1u);
  EXPECT_EQ(targeted[0].label, "main");
  EXPECT_EQ(targeted[0].name, "talvexia://close-requested");
  // Getting an answer at all shows that the window still exists; for a missing one the same query
  // fails with "window main not found".
  EXPECT_EQ(value_of("plugin:window|is_visible"), false);  // hidden, not gone

  // The page's own attempt to destroy the window afterwards is refused.
  auto destroy = call("plugin:window|destroy");
  ASSERT_FALSE(destroy.ok());
  // This is the bridge's text, so the window module never got the call.
  EXPECT_EQ(destroy.error(),
            "Command plugin:window|destroy not allowed on window \"main\": the application's "
            "capabilities do not grant it");
  EXPECT_TRUE(app_->backend().has_window("main"));

  // Showing the window again works, which confirms that closing left it intact.
  EXPECT_EQ(value_of("plugin:window|show"), nullptr);
  EXPECT_EQ(value_of("plugin:window|is_visible"), true);
}

TEST_F(CoreModules, WithoutARefusingHandlerCloseEndsTheWindow) {
  // The same call as in the test above, but with no handler to stop the close, so the window goes.
  EXPECT_EQ(value_of("plugin:window|close"), nullptr);
  EXPECT_FALSE(app_->backend().has_window("main"));
  auto gone = call("plugin:window|is_visible");
  // The label "main" is still covered by the capabilities, so the query passes the check and fails
  // only in the module, for want of the window.
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "window main not found");
}

TEST_F(CoreModules, WindowQueriesAnswerForTheCallingWindow) {
  EXPECT_EQ(value_of("plugin:window|hide"), nullptr);
  EXPECT_FALSE(app_->backend().window_visible("main"));
  EXPECT_EQ(value_of("plugin:window|is_visible"), false);
  EXPECT_EQ(value_of("plugin:window|show"), nullptr);
  EXPECT_EQ(value_of("plugin:window|set_focus"), nullptr);
  // Exactly one focus request, the explicit one: show does not ask for focus by itself.
  EXPECT_EQ(app_->backend().focus_count("main"), 1);

  // The state is changed behind the page's back, as the desktop would do it. Both values are tried
  // in both directions, so a fixed or remembered answer would fail.
  app_->backend().set_minimized("main", true);
  app_->backend().set_focused("main", false);
  EXPECT_EQ(value_of("plugin:window|is_minimized"), true);
  EXPECT_EQ(value_of("plugin:window|is_focused"), false);
  app_->backend().set_minimized("main", false);
  app_->backend().set_focused("main", true);
  EXPECT_EQ(value_of("plugin:window|is_minimized"), false);
  EXPECT_EQ(value_of("plugin:window|is_focused"), true);

  EXPECT_EQ(value_of("plugin:window|title"), "Talvexia");
  EXPECT_EQ(value_of("plugin:window|inner_size"), (fw::Json{{"width", 400}, {"height", 500}}));
  EXPECT_EQ(value_of("plugin:window|get_all_windows"), fw::Json::array({"main"}));
  // Only the size is compared; the monitor's other fields are left open.
  EXPECT_EQ(value_of("plugin:window|current_monitor")["size"],
            (fw::Json{{"width", 1280}, {"height", 1024}}));

  // A window the page names, which does not exist.
  auto other = call("plugin:window|is_visible", {{"label", "oauth"}});
  ASSERT_FALSE(other.ok());
  // The optional "label" argument replaces the calling window as the subject of the query, while
  // the capability check still goes by the caller, "main".
  EXPECT_EQ(other.error(), "window oauth not found");
}

TEST_F(CoreModules, AppIdentityAndCommandsWithoutMeaningHere) {
  EXPECT_EQ(value_of("plugin:app|name"), "Talvexia");
  EXPECT_EQ(value_of("plugin:app|version"), "1.6.19");
  EXPECT_EQ(value_of("plugin:app|identifier"), "ai.talvexia.windows");
  EXPECT_TRUE(value_of("plugin:app|framework_version").is_string());

  // All of these are in the granted table, so they pass the capability check. The refusal comes
  // from behind the bridge and has a text of its own, which lets the page tell the two apart.
  for (const std::string command :
       {"plugin:app|bundle_type", "plugin:window|create", "plugin:window|activity_name",
        "plugin:menu|new", "plugin:tray|set_tooltip", "plugin:path|resolve_external_bin"}) {
    auto reply = call(command);
    ASSERT_FALSE(reply.ok()) << command;
    auto bar = command.find('|');
    // 7 is the length of "plugin:". In "plugin:tray|set_tooltip" the bar is at 11, so substr(7, 4)
    // gives "tray" and the rest after the bar "set_tooltip", joined as "tray.set_tooltip".
    EXPECT_EQ(reply.error(), command.substr(7, bar - 7) + "." + command.substr(bar + 1) +
                                 " is not supported on this platform");
  }
}

}  // namespace
