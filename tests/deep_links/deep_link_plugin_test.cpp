// The deep-link plugin: which launch arguments make a link (exactly one after
// the executable, a URL of a configured scheme), the event it sends and the
// current link it keeps, the launch's own link at set-up, get_current, and
// the scheme list from the settings.
#include <gtest/gtest.h>

#include <mutex>

#include "link_test_support.h"

namespace {

using deep_link_test::builder_with_links;
using deep_link_test::link_context;
using testing_support::TestApp;

// Payloads of "deep-link://new-url" as native listeners get them, as text.
class NewUrlListener {
 public:
  explicit NewUrlListener(const fw::AppRef& app) : app_(app) {
    id_ = fw::listen_event(app, fw::kNewUrlEvent, [this](const fw::Event& event) {
      std::lock_guard lock(mutex_);
      payloads_.push_back(event.payload.dump());
    });
  }
  ~NewUrlListener() { fw::unlisten_event(app_, id_); }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(payloads_, {});
  }

 private:
  fw::AppRef app_;
  fw::EventListenerId id_ = 0;
  std::mutex mutex_;
  std::vector<std::string> payloads_;
};

std::vector<std::string> page_payloads(TestApp& app, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& event : app.backend().delivered_events()) {
    if (event.name == name) out.push_back(event.payload.dump());
  }
  return out;
}

TEST(DeepLinkPlugin, OnlyOneLinkOfAConfiguredSchemeBecomesTheCurrentLink) {
  TestApp app(builder_with_links(), link_context());
  NewUrlListener listener(app.app());
  auto state = fw::get_state<fw::DeepLinkState>(app.app());
  ASSERT_NE(state, nullptr);

  const struct {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> payload;  // the event's JSON text, if one is sent
  } cases[] = {
      {"a link",
       {"/exe", "brisqueltane://callback?code=abc"},
       R"(["brisqueltane://callback?code=abc"])"},
      {"no arguments at all", {}, std::nullopt},
      {"the executable only", {"/exe"}, std::nullopt},
      {"two links", {"/exe", "brisqueltane://a", "brisqueltane://b"}, std::nullopt},
      {"a link in the executable's place", {"brisqueltane://a"}, std::nullopt},
      {"not a URL", {"/exe", "callback?code=1"}, std::nullopt},
      {"another scheme", {"/exe", "other://callback"}, std::nullopt},
      {"a special scheme", {"/exe", "https://example.org/"}, std::nullopt},
      {"a prefix that does not parse", {"/exe", "brisqueltane://a^b"}, std::nullopt},
      {"capital letters: the parser writes the scheme in lower case",
       {"/exe", "BRISQUELTANE://Callback?code=1"},
       R"(["brisqueltane://Callback?code=1"])"},
      {"as the standard writes it back",
       {"/exe", " brisqueltane://callback?code=a b "},
       R"(["brisqueltane://callback?code=a%20b"])"},
      {"no slashes", {"/exe", "brisqueltane:foo"}, R"(["brisqueltane:foo"])"},
  };
  std::optional<std::string> current;
  std::vector<std::string> page_expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.on_loop([&] { state->handle_link_arguments(c.args); });
    const auto heard = listener.take();
    if (c.payload) {
      ASSERT_EQ(heard, std::vector<std::string>{*c.payload});
      current = fw::Json::parse(*c.payload)[0].get<std::string>();
      page_expected.push_back(*c.payload);
    } else {
      EXPECT_TRUE(heard.empty());
    }
    // Anything that is not a link leaves the current one as it was.
    EXPECT_EQ(state->current_link(), current);
  }
  app.on_loop([] {});  // the pages' deliveries were queued behind the cases
  EXPECT_EQ(page_payloads(app, fw::kNewUrlEvent), page_expected);
}

TEST(DeepLinkPlugin, TheLaunchsOwnLinkIsKeptAndAnnouncedAtSetUp) {
  TestApp app(builder_with_links({"/opt/talvexia/talvexia", "brisqueltane://start?from=launch"}),
              link_context());
  auto state = fw::get_state<fw::DeepLinkState>(app.app());
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->current_link(), "brisqueltane://start?from=launch");
  app.on_loop([] {});
  EXPECT_EQ(page_payloads(app, fw::kNewUrlEvent),
            std::vector<std::string>{R"(["brisqueltane://start?from=launch"])"});
}

TEST(DeepLinkPlugin, GetCurrentAnswersTheCurrentLinkOrNull) {
  TestApp app(builder_with_links(), link_context());
  auto none = app.call_from_page("plugin:deep-link|get_current", fw::Json::object());
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none.value().is_null());

  auto state = fw::get_state<fw::DeepLinkState>(app.app());
  app.on_loop([&] { state->handle_link_arguments({"/exe", "brisqueltane://callback?code=1"}); });
  auto current = app.call_from_page("plugin:deep-link|get_current", fw::Json::object());
  ASSERT_TRUE(current.ok()) << current.error();
  EXPECT_EQ(current.value(), fw::Json::array({"brisqueltane://callback?code=1"}));

  auto other = app.call_from_page("plugin:deep-link|register", fw::Json{{"protocol", "x"}});
  EXPECT_FALSE(other.ok());
}

TEST(DeepLinkPlugin, SchemesComeFromTheSettingsAndCompareWithoutLetterCase) {
  auto context = link_context();
  context.plugin_settings["deep-link"]["desktop"]["schemes"] =
      fw::Json::array({"Brisqueltane", "web+talvexia"});
  TestApp app(builder_with_links(), context);
  auto state = fw::get_state<fw::DeepLinkState>(app.app());
  app.on_loop([&] { state->handle_link_arguments({"/exe", "web+talvexia:open"}); });
  EXPECT_EQ(state->current_link(), "web+talvexia:open");
  app.on_loop([&] { state->handle_link_arguments({"/exe", "brisqueltane://x"}); });
  EXPECT_EQ(state->current_link(), "brisqueltane://x");

  // No schemes configured: nothing is a link.
  auto bare_context = testing_support::TestApp::default_context();
  bare_context.plugin_settings = fw::Json::object();
  TestApp bare(builder_with_links(), bare_context);
  auto bare_state = fw::get_state<fw::DeepLinkState>(bare.app());
  ASSERT_NE(bare_state, nullptr);
  bare.on_loop([&] { bare_state->handle_link_arguments({"/exe", "brisqueltane://x"}); });
  EXPECT_EQ(bare_state->current_link(), std::nullopt);
}

TEST(DeepLinkPlugin, MalformedSchemeSettingsStopTheBuild) {
  for (const char* settings :
       {R"({"desktop": {"schemes": "brisqueltane"}})", R"({"desktop": {"schemes": [42]}})"}) {
    auto context = link_context();
    context.plugin_settings["deep-link"] = fw::Json::parse(settings);
    auto built = fw::build_app(builder_with_links(), context,
                               std::make_unique<testing_support::HeadlessBackend>());
    ASSERT_FALSE(built.ok()) << settings;
    EXPECT_NE(built.error().find("desktop.schemes"), std::string::npos) << built.error();
  }
}

}  // namespace
