// What a toast becomes on the freedesktop notification protocol, and the
// layer's answer when there is no session bus at all.
#include <gtest/gtest.h>

#include <future>

#include "platform/linux/toast_freedesktop.h"
#include "toasts/toast_document.h"
#include "toasts/toast_test_support.h"

namespace platform::freedesktop {
namespace {

TEST(NotifyContent, ComesFromTheToastDocument) {
  // The image goes in as a URL and is expected back unchanged, with %20 still encoded.
  auto with_image =
      talvexia::build_toast_document({"a < b & c", "Body <i>", "file:///tmp/x%20y.png"});
  NotifyContent content = notify_content_from_document(with_image);
  EXPECT_EQ(content.summary, "a < b & c");
  EXPECT_EQ(content.body, "Body <i>");
  EXPECT_EQ(content.image_path, "file:///tmp/x%20y.png");
  EXPECT_TRUE(content.suppress_sound);

  NotifyContent plain =
      notify_content_from_document(talvexia::build_toast_document({"", "", std::nullopt}));
  EXPECT_EQ(plain.summary, "");
  EXPECT_EQ(plain.image_path, "");
  EXPECT_TRUE(plain.suppress_sound);

  // An audio element without attributes leaves the sound on, so the flag follows the document and
  // is not a constant.
  XmlElement toast("toast");
  toast.append_child(XmlElement("audio"));
  XmlDocument loud;
  loud.set_document_element(std::move(toast));
  EXPECT_FALSE(notify_content_from_document(loud).suppress_sound);
}

TEST(BodyMarkup, EscapesOnlyTheMarkupCharacters) {
  // An entity that is already there is escaped again: "&amp;" becomes "&amp;amp;". Quotes and é
  // pass through.
  EXPECT_EQ(escape_body_markup("<b>x</b> & y \"q\" 'a' &amp; é"),
            "&lt;b&gt;x&lt;/b&gt; &amp; y \"q\" 'a' &amp;amp; é");
}

TEST(DbusString, KeepsValidTextAndReplacesWhatDbusCannotCarry) {
  // The explicit length 3 keeps the NUL inside the string. EF BF BD is U+FFFD in UTF-8, and "b"
  // stands in a literal of its own because the hex escape would otherwise swallow it. The cut
  // sequence E2 82 gives two replacements, one for each byte.
  const std::pair<std::string, std::string> cases[] = {
      {"plain \t\n\x01 Café 😀", "plain \t\n\x01 Café 😀"},
      {std::string("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},
      {"x\xFFy", "x\xEF\xBF\xBDy"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(dbus_string(in), out);
}

TEST(ClosedReason, MapsOntoTheDismissalReasons) {
  EXPECT_EQ(dismissal_from_closed_reason(1).value(), ToastDismissalReason::TimedOut);
  EXPECT_EQ(dismissal_from_closed_reason(2).value(), ToastDismissalReason::UserCanceled);
  EXPECT_EQ(dismissal_from_closed_reason(3).value(), ToastDismissalReason::ApplicationHidden);
  // The values just outside 1 to 3 and the largest one must give an error that names the number.
  for (std::uint32_t other : {0u, 4u, 0xFFFFFFFFu}) {
    auto reason = dismissal_from_closed_reason(other);
    ASSERT_FALSE(reason.ok()) << other;
    EXPECT_NE(reason.error().find(std::to_string(other)), std::string::npos) << reason.error();
  }
}

TEST(ToastLayer, WithoutASessionBusShowingFails) {
  testing_support::TempFolder dir;
  // Nothing creates this socket in the fresh folder, so connecting to the bus has to fail.
  toast_testing::EnvOverride bus("DBUS_SESSION_BUS_ADDRESS",
                                 "unix:path=" + (dir.path() / "no-bus").string());
  auto manager = make_toast_notification_manager();
  auto notifier = manager->create_toast_notifier_with_id("ai.talvexia.windows");
  // Making the notifier succeeds even without a bus; the failure comes through the callback of
  // show.
  ASSERT_TRUE(notifier.ok()) << notifier.error();
  // The callback shares ownership of the promise, so an outcome that comes after the test gave up
  // still finds it alive.
  auto outcome = std::make_shared<std::promise<fw::Result<void>>>();
  auto future = outcome->get_future();
  notifier.value()->show(
      std::make_shared<ToastNotification>(XmlDocument()),
      [outcome](fw::Result<void> shown) { outcome->set_value(std::move(shown)); });
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto shown = future.get();
  ASSERT_FALSE(shown.ok());
  EXPECT_FALSE(shown.error().empty());
}

}  // namespace
}  // namespace platform::freedesktop
