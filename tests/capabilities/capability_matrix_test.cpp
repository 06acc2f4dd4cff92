// The capability set built into the program, checked against the table of
// granted and refused commands, and the bridge's check of every framework
// and plugin call: window label first, then the command, before any module
// sees the call; the application's own commands bypass it.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

#include "config/app_context.h"
#include "config/embedded_assets.h"
#include "support/headless_backend.h"

namespace {

using testing_support::TestApp;

// The granted commands, per module, as the application's capability table states them.
const std::map<std::string, std::vector<std::string>> kGranted = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "framework_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory", "resolve_external_bin"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_templated",
      "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
      "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible", "show_menu"}},
    {"webview",
     {"create_webview", "create_webview_window", "get_all_webviews", "internal_toggle_devtools",
      "webview_position", "webview_size"}},
    {"window",
     {"activity_name",
      "available_monitors",
      "close",
      "create",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "set_focus",
      "show",
      "theme",
      "title"}},
    {"deep-link", {"get_current"}},
    {"fs",
     {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read_dir",
      "remove", "rename", "size", "stat", "truncate", "write", "write_file", "write_text_file"}},
    {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "remove_listener",
      "request_permission", "show"}},
    {"process", {"exit", "restart"}},
    {"shell", {"open"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
};

// Commands of the table's "not granted" column (setters stand for all of them).
const std::vector<std::string> kRefused = {
    "plugin:app|app_hide",
    "plugin:app|exit",
    "plugin:app|set_app_theme",
    "plugin:app|remove_data_store",
    "plugin:webview|print",
    "plugin:webview|webview_close",
    "plugin:webview|set_webview_zoom",
    "plugin:window|destroy",
    "plugin:window|center",
    "plugin:window|maximize",
    "plugin:window|minimize",
    "plugin:window|unminimize",
    "plugin:window|toggle_maximize",
    "plugin:window|start_dragging",
    "plugin:window|request_user_attention",
    "plugin:window|set_title",
    "plugin:window|set_size",
    "plugin:window|set_position",
    "plugin:window|set_always_on_top",
    "plugin:window|set_skip_taskbar",
    "plugin:deep-link|register",
    "plugin:deep-link|unregister",
    "plugin:deep-link|is_registered",
    "plugin:fs|read",
    "plugin:fs|read_file",
    "plugin:fs|read_text_file",
    "plugin:fs|read_text_file_lines",
    "plugin:fs|read_text_file_lines_next",
    "plugin:fs|seek",
    "plugin:fs|watch",
    "plugin:fs|unwatch",
    "plugin:shell|execute",
    "plugin:shell|kill",
    "plugin:shell|spawn",
    "plugin:shell|stdin_write",
};

// The order counts: the set's window patterns are compared with this list as a vector, so the same
// four in another order would fail. None of them holds a wildcard, which is why the tests can also
// use them directly as the labels that calls come from.
const std::vector<std::string> kLabels = {"main", "oauth", "oauth-apple", "oauth-google"};

// Flattens the table into the full names the bridge checks: {"resources", {"close"}} becomes
// "plugin:resources|close". A command entered twice in the table would stay twice in the result.
std::vector<std::string> granted_names() {
  std::vector<std::string> names;
  for (const auto& [module, commands] : kGranted)
    for (const auto& command : commands) names.push_back("plugin:" + module + "|" + command);
  return names;
}

// Stands in for a module: records every call that reaches it.
class RecordingModule final : public fw::Plugin {
 public:
  // The record and its mutex are shared with the fixture, because the recorder itself is handed
  // over to the builder and the test can no longer reach it there.
  RecordingModule(std::string id, std::shared_ptr<std::multiset<std::string>> reached,
                  std::shared_ptr<std::mutex> mutex)
      : id_(std::move(id)), reached_(std::move(reached)), mutex_(std::move(mutex)) {}
  std::string identifier() const override { return id_; }
  // Accepts whatever command arrives, even one that is not in the table. Only the bridge can
  // therefore be the cause of a refusal, and an empty record means that it let nothing through.
  bool handle_command(fw::CommandCall& call, std::string_view) override {
    {
      // The lock covers the insert alone and is released before the answer goes out, so a test
      // woken by the answer can read the record at once.
      std::lock_guard lock(*mutex_);
      // One entry joins command and caller, for example "plugin:fs|mkdir@main". reached() builds
      // the same key, so the two must change together.
      reached_->insert(call.name + "@" + call.webview_label);
    }
    fw::answer_command(call, fw::Json("reached"));
    return true;
  }

 private:
  std::string id_;
  std::shared_ptr<std::multiset<std::string>> reached_;
  std::shared_ptr<std::mutex> mutex_;
};

class CapabilityMatrix : public ::testing::Test {
 protected:
  // The same builder and embedded assets the program uses, so a change to the built-in
  // capabilities shows up here without a copy to keep in step.
  static fw::AppContext real_context() {
    return talvexia::build_app_context(talvexia::embedded_asset_table());
  }

  // The real capability set with every module replaced by a recorder, and
  // an application command "own_command" that says which window called.
  std::unique_ptr<TestApp> app_with_recorders() {
    // Each module of the table gets one recorder under its real identifier. A module outside the
    // table, such as "sql", has none, and the refusal test relies on that.
    fw::AppBuilder builder;
    for (const auto& entry : kGranted)
      fw::register_plugin(builder,
                          std::make_unique<RecordingModule>(entry.first, reached_, mutex_));
    // The handler claims a single name and returns false for others. It answers with the caller's
    // label, so a test sees that the call arrived and also which window it was attributed to.
    fw::set_command_handler(builder, [](fw::CommandCall& call) {
      if (call.name != "own_command") return false;
      fw::answer_command(call, fw::Json(call.webview_label));
      return true;
    });
    // Plugins and the command handler must be registered before this line, since the builder is
    // moved into the application here.
    return std::make_unique<TestApp>(std::move(builder), real_context());
  }

  // Asks for at least one arrival, so repeated calls do not matter. The lock is the one the
  // recorders insert under.
  bool reached(const std::string& command, const std::string& label) {
    std::lock_guard lock(*mutex_);
    return reached_->count(command + "@" + label) > 0;
  }
  // Counts repeated calls too, as the record is a multiset. The refusal tests compare it with zero
  // after their loops, which covers all their calls at once.
  std::size_t calls_reached() {
    std::lock_guard lock(*mutex_);
    return reached_->size();
  }

  // googletest builds a new fixture object for each test, so each test starts with an empty
  // record.
  std::shared_ptr<std::multiset<std::string>> reached_ =
      std::make_shared<std::multiset<std::string>>();
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

// Compares three parts of the set: window patterns, granted commands and the folder scope of the
// fs module. A command added to or dropped from the program's capabilities fails here until the
// table follows.
TEST_F(CapabilityMatrix, TheBuiltInSetIsTheTable) {
  const fw::CapabilitySet capabilities = real_context().capabilities;
  std::vector<std::string> patterns;
  for (const auto& pattern : capabilities.windows) patterns.push_back(pattern.pattern);
  EXPECT_EQ(patterns, kLabels);

  auto expected = granted_names();
  // Both sides become sets, so the order of the grants is free.
  std::set<std::string> granted(capabilities.granted_commands.begin(),
                                capabilities.granted_commands.end());
  EXPECT_EQ(granted, std::set<std::string>(expected.begin(), expected.end()));
  // The set above hides duplicates, so the sizes are compared as well: a list of ten grants with
  // one repeated would give a set of nine.
  EXPECT_EQ(granted.size(), capabilities.granted_commands.size()) << "a command is granted twice";

  const fw::Json fifteen = {"$APPCONFIG",   "$APPDATA",      "$APPLOCALDATA",    "$APPCACHE",
                            "$APPLOG",      "$APPCONFIG",    "$APPCONFIG/**",    "$APPDATA",
                            "$APPDATA/**",  "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPCACHE",
                            "$APPCACHE/**", "$APPLOG",       "$APPLOG/**"};
  EXPECT_EQ(capabilities.scopes.at("fs"), fifteen);
}

// Tries the full product of labels and granted commands. A grant that worked in "main" but not in
// one of the sign-in windows would show up with both names in the message.
TEST_F(CapabilityMatrix, EveryGrantedCommandReachesItsModuleFromEachOfTheFourWindows) {
  auto app = app_with_recorders();
  for (const auto& label : kLabels) {
    for (const auto& command : granted_names()) {
      // Empty arguments are enough, because the recorder never looks at them. With the real
      // modules many of these calls would fail on their arguments and blur what is being tested.
      auto reply = app->call_from_page(command, fw::Json::object(), label);
      ASSERT_TRUE(reply.ok()) << command << " from " << label << ": " << reply.error();
      EXPECT_EQ(reply.value(), "reached");
      // The reply proves that a recorder answered; the record proves that the call carried this
      // very command and label.
      EXPECT_TRUE(reached(command, label)) << command << " from " << label;
    }
  }
}

TEST_F(CapabilityMatrix, UngrantedCommandsAreRefusedBeforeTheModuleSeesThem) {
  auto app = app_with_recorders();
  for (const auto& label : kLabels) {
    for (const auto& command : kRefused) {
      auto reply = app->call_from_page(command, fw::Json::object(), label);
      ASSERT_FALSE(reply.ok()) << command << " from " << label;
      // The whole text is compared, for example: Command plugin:fs|seek not allowed on window
      // "main": the application's capabilities do not grant it. All four windows are covered by a
      // pattern, so the command has to be the reason given.
      EXPECT_EQ(reply.error(), "Command " + command + " not allowed on window \"" + label +
                                   "\": the application's capabilities do not grant it");
    }
  }
  // A module name nobody registered, and a command name that only resembles a granted one.
  for (const std::string command : {"plugin:sql|execute", "plugin:fs|mkdir ", "plugin:FS|mkdir"}) {
    // No label is passed, so the helper's default is used; it has to be a covered window, or the
    // answer would speak of the window instead. The trailing space and the upper-case "FS" show
    // that names are matched exactly, without trimming or case folding.
    auto reply = app->call_from_page(command, fw::Json::object());
    ASSERT_FALSE(reply.ok()) << command;
    EXPECT_NE(reply.error().find("do not grant it"), std::string::npos) << reply.error();
  }
  // The error text alone would not show whether a module had already run; the empty record does.
  EXPECT_EQ(calls_reached(), 0u);
}

TEST_F(CapabilityMatrix, AWindowOutsideTheFourPatternsIsRefusedEverything) {
  auto app = app_with_recorders();
  // Near misses of the four labels: other letter case, an added character, an unfinished or
  // unknown suffix, and no label at all. Matching by prefix would let "main2" and
  // "oauth-microsoft" through.
  for (const std::string label : {"settings", "Main", "main2", "oauth-", "oauth-microsoft", ""}) {
    // Only granted commands are tried, so the window is the one possible reason for refusal.
    for (const auto& command : granted_names()) {
      auto reply = app->call_from_page(command, fw::Json::object(), label);
      ASSERT_FALSE(reply.ok()) << command << " from " << label;
      // dump() puts the label in quotes as JSON does, so the empty label appears as "" in the
      // expected text.
      EXPECT_EQ(reply.error(), "Command " + command + " not allowed on window " +
                                   fw::Json(label).dump() +
                                   ": no capability of the application covers this window");
    }
  }
  EXPECT_EQ(calls_reached(), 0u);
}

TEST_F(CapabilityMatrix, TheApplicationsOwnCommandsBypassTheSet) {
  auto app = app_with_recorders();
  // "settings" and the empty label are refused all plugin commands in the test above, yet the
  // application's own command must answer for them as it does for "main".
  for (const std::string label : {"main", "settings", ""}) {
    auto reply = app->call_from_page("own_command", fw::Json::object(), label);
    ASSERT_TRUE(reply.ok()) << label << ": " << reply.error();
    EXPECT_EQ(reply.value(), label);
  }
}

}  // namespace
