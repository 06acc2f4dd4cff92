// A window's state dies with the window, so nothing that outlives it may
// still call into that state: a content manager someone else keeps alive
// must be left without our handlers once its window is destroyed.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <thread>

#include "bridge_page/page_app.h"
#include "bridge_page/watchdog.h"
#include "framework/app.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

TEST(WindowLifetime, ADestroyedWindowLeavesNoHandlerOnTheContentManagerThatOutlivesIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
  testing_support::TempFolder home;
  setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  testing_support::MemoryAssets assets(std::map<std::string, std::string>{
      {"/index.html",
       "<!doctype html><script>window.__TALVEXIA_INTERNALS__.invoke('ready');</script>"}});

  WebKitUserContentManager* kept = nullptr;
  bool destroyed = false;
  fw::AppBuilder builder;
  fw::set_command_handler(builder, [&](fw::CommandCall& call) {
    if (call.name != "ready") return false;
    fw::answer_command(call, fw::Json(nullptr));
    WebKitWebView* view = testing_support::only_web_view();
    kept =
        WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)));
    g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) {
                       *static_cast<bool*>(flag) = true;
                     }),
                     &destroyed);
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    fw::exit_app(call.app, 0);
    return true;
  });

  auto app = fw::build_app(
      std::move(builder), testing_support::one_window_context("ai.talvexia.lifetime-test", assets));
  ASSERT_TRUE(app.ok()) << app.error();
  testing_support::Watchdog watchdog(app.value().handle(), 30s);
  ASSERT_EQ(fw::run_app_loop(app.value()), 0) << "the page never called";
  ASSERT_TRUE(destroyed);
  ASSERT_NE(kept, nullptr);

  const guint message =
      g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
  EXPECT_FALSE(g_signal_has_handler_pending(kept, message, g_quark_from_string("talvexia"), TRUE))
      << "a message on the surviving content manager would reach the freed window state";
  // What such a message does: before the fix, under AddressSanitizer, a use
  // after free (the handler reads the state before it looks at its arguments).
  gboolean handled = FALSE;
  g_signal_emit(kept, message, g_quark_from_string("talvexia"), nullptr, nullptr, &handled);
  EXPECT_FALSE(handled);
  g_object_unref(kept);
}

}  // namespace
