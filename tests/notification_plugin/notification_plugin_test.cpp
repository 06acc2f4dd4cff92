// The notification plugin through the page bridge on a private session bus:
// permission is granted exactly while a notification service answers there,
// `notify` reaches that service, and the commands of other platforms say
// that they are not supported.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include "config/app_context.h"
#include "framework/plugins/plugins.h"
#include "notification_plugin/fake_notification_service.h"
#include "support/headless_backend.h"

namespace {

using notification_testing::FakeNotificationService;
using testing_support::TestApp;

// A session bus of the test's own (no service files: nothing is activated).
class PrivateSessionBus : public ::testing::Test {
 protected:
  // The bus comes before the app, so that the app is built with the private address already in the
  // environment.
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);  // sets DBUS_SESSION_BUS_ADDRESS for this process
    static const fw::AssetTable no_assets{};
    fw::AppBuilder builder;
    fw::register_plugin(builder, fw::make_notification_plugin());
    app_ = std::make_unique<TestApp>(std::move(builder), talvexia::build_app_context(no_assets));
  }
  void TearDown() override {
    // The app goes first: g_test_dbus_down waits for the shared connection from g_bus_get to be
    // destroyed, so a reference still held by the app would hold it up.
    app_.reset();
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // Sends a command as a page would, with the plugin's prefix added: "notify" becomes
  // "plugin:notification|notify". Without args the command gets an empty object.
  fw::Result<fw::Json> call(const std::string& command, fw::Json args = fw::Json::object()) {
    return app_->call_from_page("plugin:notification|" + command, std::move(args));
  }
  std::string address() const { return g_test_dbus_get_bus_address(bus_); }

  GTestDBus* bus_ = nullptr;
  std::unique_ptr<TestApp> app_;
};

// The bus runs, but nobody owns the service's name on it. The same state is expected in three
// shapes: a bool, a word, and an object keyed by "notification".
TEST_F(PrivateSessionBus, WithoutANotificationServicePermissionIsDenied) {
  EXPECT_EQ(call("is_permission_granted").value(), false);
  EXPECT_EQ(call("request_permission").value(), "denied");
  EXPECT_EQ(call("permission_state").value(), "denied");
  EXPECT_EQ(call("check_permissions").value(), (fw::Json{{"notification", "denied"}}));
  auto notify = call("notify", {{"title", "Hello"}});
  ASSERT_FALSE(notify.ok());
  EXPECT_NE(notify.error().find("Failed to show the notification"), std::string::npos)
      << notify.error();
}

TEST_F(PrivateSessionBus, WithANotificationServicePermissionIsGrantedAndNotifyReachesIt) {
  // Held by pointer so that the test can end the service midway.
  auto service = std::make_unique<FakeNotificationService>(address());
  EXPECT_EQ(call("is_permission_granted").value(), true);
  EXPECT_EQ(call("request_permission").value(), "granted");
  EXPECT_EQ(call("permission_state").value(), "granted");
  EXPECT_EQ(call("check_permissions").value(), (fw::Json{{"notification", "granted"}}));

  auto notify = call("notify", {{"title", "New Job"}, {"body", "Data <Engineer> & more"}});
  ASSERT_TRUE(notify.ok()) << notify.error();
  const auto seen = service->notified();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].app_name, "Talvexia");
  EXPECT_EQ(seen[0].summary, "New Job");
  // A service that announces body-markup reads the body as markup, so the angle brackets and the
  // ampersand must arrive as entities to be shown as typed.
  EXPECT_EQ(seen[0].body, "Data &lt;Engineer&gt; &amp; more");

  // The service goes away: the next question sees it.
  service.reset();
  EXPECT_EQ(call("is_permission_granted").value(), false);
}

TEST_F(PrivateSessionBus, CommandsOfOtherPlatformsAreNotSupported) {
  // The service is up, so a refusal cannot come from its absence, and the empty list at the end
  // shows that none of these commands sent a notification.
  FakeNotificationService service(address());
  for (const char* command : {"show", "batch", "cancel", "get_active", "get_pending",
                              "remove_active", "create_channel", "delete_channel", "list_channels",
                              "register_action_types", "register_listener", "remove_listener"}) {
    auto reply = call(command);
    ASSERT_FALSE(reply.ok()) << command;
    EXPECT_EQ(reply.error(),
              std::string("notification.") + command + " is not supported on this platform");
  }
  EXPECT_TRUE(service.notified().empty());
}

TEST(NoSessionBus, PermissionIsDenied) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied, because setenv may invalidate the pointer from getenv; after that, saved is only
  // tested for null.
  const std::string previous = saved ? saved : "";
  // Nothing can be reached at this path, so the plugin meets a failed connection instead of the
  // machine's real session bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talvexia-test-bus", 1);
  static const fw::AssetTable no_assets{};
  fw::AppBuilder builder;
  fw::register_plugin(builder, fw::make_notification_plugin());
  TestApp app(std::move(builder), talvexia::build_app_context(no_assets));
  auto granted =
      app.call_from_page("plugin:notification|is_permission_granted", fw::Json::object());
  auto state = app.call_from_page("plugin:notification|request_permission", fw::Json::object());
  // Put back before the checks, so that later tests in this process find the old state. A variable
  // that was unset is unset again, not left empty.
  if (saved) {
    setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  EXPECT_EQ(granted.value(), false);
  EXPECT_EQ(state.value(), "denied");
}

}  // namespace
