// Links reaching the running instance: on_second_instance and on_deep_link_url
// as the start-up hook wires them (the lines printed, the "oauth-callback"
// payloads in order, the main window shown and focused before each), and the
// scheme's registration with its outcome line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "framework/paths.h"
#include "lib/deep_links.h"
#include "lib/second_instance.h"
#include "link_test_support.h"
#include "platform/os_error.h"
#include "platform/registry.h"

namespace {

using deep_link_test::builder_with_links;
using deep_link_test::link_context;
using deep_link_test::TempHome;
using testing_support::TestApp;

// "oauth-callback" as a native listener sees it, with the main window's state
// at that moment.
struct Callback {
  std::string payload;
  bool window_visible = false;
  int focus_count = 0;
  bool operator==(const Callback&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Callback& c) {
  return out << "{" << c.payload << ", visible " << c.window_visible << ", focus " << c.focus_count
             << "}";
}

class LinkDelivery : public ::testing::Test {
 protected:
  // The application as the program runs it: deep-link plugin, then the
  // start-up hook's link steps; the main window starts hidden.
  void start(bool with_main_window = true) {
    auto builder = builder_with_links();
    fw::set_setup_hook(builder,
                       [](const fw::AppRef& app) { return talvexia::setup_deep_links(app); });
    testing::internal::CaptureStdout();
    app_ = std::make_unique<TestApp>(std::move(builder), link_context(with_main_window));
    start_output_ = testing::internal::GetCapturedStdout();
    app_->on_loop([this] {
      if (auto window = fw::get_webview_window(app_->app(), "main")) (void)fw::hide_window(*window);
    });
    fw::listen_event(app_->app(), talvexia::kOAuthCallbackEvent, [this](const fw::Event& event) {
      std::lock_guard lock(mutex_);
      callbacks_.push_back({event.payload.get<std::string>(),
                            app_->backend().window_visible("main"),
                            app_->backend().focus_count("main")});
    });
  }

  // A second launch handing over `args`, as the single-instance plugin calls
  // back on the event loop; returns what it printed.
  std::string second_launch(const std::vector<std::string>& args) {
    testing::internal::CaptureStdout();
    app_->on_loop([&] { talvexia::on_second_instance(app_->app(), args, "/home/ada"); });
    return testing::internal::GetCapturedStdout();
  }

  std::vector<Callback> callbacks() {
    std::lock_guard lock(mutex_);
    return callbacks_;
  }

  std::vector<std::pair<std::string, std::string>> page_events() {
    app_->on_loop([] {});  // deliveries queued by the emits
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& event : app_->backend().delivered_events())
      out.emplace_back(event.name, event.payload.dump());
    return out;
  }

  TempHome home_;
  std::unique_ptr<TestApp> app_;
  std::string start_output_;
  std::mutex mutex_;
  std::vector<Callback> callbacks_;
};

TEST_F(LinkDelivery, OneLinkGivesTheListFormThenThePlainFormEachAfterShowAndFocus) {
  start();
  const std::string link = "brisqueltane://callback?code=s3cret&state=xyz";
  const std::string printed = second_launch({"/opt/talvexia/talvexia", link});

  EXPECT_EQ(printed,
            "[DeepLink] Received deep link: \"[\\\"brisqueltane://callback?<redacted>\\\"]\"\n"
            "[SingleInstance] Received args: [\"/opt/talvexia/talvexia\", "
            "\"brisqueltane://callback?<redacted>\"]\n"
            "[SingleInstance] Found deep link: brisqueltane://callback?<redacted>\n");
  EXPECT_EQ(callbacks(), (std::vector<Callback>{{"[\"" + link + "\"]", true, 1}, {link, true, 2}}));
  // The pages get the same, after the plugin's own event.
  const auto events = page_events();
  ASSERT_GE(events.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> last_three(events.end() - 3, events.end());
  EXPECT_EQ(last_three, (std::vector<std::pair<std::string, std::string>>{
                            {"deep-link://new-url", "[\"" + link + "\"]"},
                            {"oauth-callback", fw::Json("[\"" + link + "\"]").dump()},
                            {"oauth-callback", fw::Json(link).dump()}}));
}

TEST_F(LinkDelivery, WhatEachKindOfSecondLaunchPrintsAndEmits) {
  start();
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> payloads;
    std::string printed;
  } cases[] = {
      {"no arguments: the arguments line, and the window comes forward",
       {"/opt/t"},
       {},
       "[SingleInstance] Received args: [\"/opt/t\"]\n"},
      {"capital letters: only the list form, the scheme in lower case",
       {"/opt/t", "BRISQUELTANE://callback"},
       {R"(["brisqueltane://callback"])"},
       "[DeepLink] Received deep link: \"[\\\"brisqueltane://callback\\\"]\"\n"
       "[SingleInstance] Received args: [\"/opt/t\", \"BRISQUELTANE://callback\"]\n"},
      {"two links: no list form, two plain forms in order",
       {"/opt/t", "brisqueltane://a", "brisqueltane://b"},
       {"brisqueltane://a", "brisqueltane://b"},
       "[SingleInstance] Received args: [\"/opt/t\", \"brisqueltane://a\", \"brisqueltane://b\"]\n"
       "[SingleInstance] Found deep link: brisqueltane://a\n"
       "[SingleInstance] Found deep link: brisqueltane://b\n"},
      {"scheme without slashes: only the list form",
       {"/opt/t", "brisqueltane:foo"},
       {R"(["brisqueltane:foo"])"},
       "[DeepLink] Received deep link: \"[\\\"brisqueltane:foo\\\"]\"\n"
       "[SingleInstance] Received args: [\"/opt/t\", \"brisqueltane:foo\"]\n"},
      {"the prefix without a valid URL: only the plain form",
       {"/opt/t", "brisqueltane://a^b"},
       {"brisqueltane://a^b"},
       "[SingleInstance] Received args: [\"/opt/t\", \"brisqueltane://a^b\"]\n"
       "[SingleInstance] Found deep link: brisqueltane://a^b\n"},
      {"a link in the executable's place is still found",
       {"brisqueltane://first"},
       {"brisqueltane://first"},
       "[SingleInstance] Received args: [\"brisqueltane://first\"]\n"
       "[SingleInstance] Found deep link: brisqueltane://first\n"},
      {"quotes and control characters in the arguments line",
       {"/opt/t", "say \"hi\"\n"},
       {},
       "[SingleInstance] Received args: [\"/opt/t\", \"say \\\"hi\\\"\\n\"]\n"},
      {"a link cannot forge a line or reach the terminal",
       {"/opt/t", "brisqueltane://a\n[SingleInstance] Found deep link: x\x1B[2J", "-v"},
       {"brisqueltane://a\n[SingleInstance] Found deep link: x\x1B[2J"},
       "[SingleInstance] Received args: [\"/opt/t\", "
       "\"brisqueltane://a\\n[SingleInstance] Found deep link: x\\u{1b}[2J\", \"-v\"]\n"
       "[SingleInstance] Found deep link: brisqueltane://a\\n[SingleInstance] Found deep link: "
       "x\\u{1b}[2J\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = callbacks().size();
    const int focus_before = app_->backend().focus_count("main");
    app_->on_loop([&] { (void)fw::hide_window(*fw::get_webview_window(app_->app(), "main")); });
    EXPECT_EQ(second_launch(c.args), c.printed);
    const auto all = callbacks();
    std::vector<Callback> expected;
    for (std::size_t i = 0; i < c.payloads.size(); ++i) {
      expected.push_back({c.payloads[i], true, focus_before + static_cast<int>(i) + 1});
    }
    EXPECT_EQ(std::vector<Callback>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              expected);
    // Forward once per link; without a link, once all the same.
    EXPECT_TRUE(app_->backend().window_visible("main"));
    EXPECT_EQ(app_->backend().focus_count("main"),
              focus_before + static_cast<int>(std::max<std::size_t>(c.payloads.size(), 1)));
  }
}

TEST_F(LinkDelivery, WithoutAMainWindowBothFormsAreStillEmitted) {
  start(/*with_main_window=*/false);
  (void)second_launch({"/opt/t", "brisqueltane://callback"});
  const auto seen = callbacks();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].payload, R"(["brisqueltane://callback"])");
  EXPECT_EQ(seen[1].payload, "brisqueltane://callback");
}

TEST_F(LinkDelivery, TheListenerPassesAnyPayloadTextOnUnchanged) {
  start();
  testing::internal::CaptureStdout();
  app_->on_loop([&] {
    (void)fw::emit_event(app_->app(), fw::kNewUrlEvent, fw::Json::parse(R"({"a": [1, "x\"y"]})"));
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[DeepLink] Received deep link: \"{\\\"a\\\":[1,\\\"x\\\\\\\"y\\\"]}\"\n");
  ASSERT_EQ(callbacks().size(), 1u);
  EXPECT_EQ(callbacks()[0].payload, R"({"a":[1,"x\"y"]})");
}

// ---- registration -----------------------------------------------------------------

std::string read_text_value(const std::string& subkey, const std::string& name) {
  platform::RegKey key;
  if (platform::reg_open_key(subkey, platform::KEY_READ, key) != platform::ERROR_SUCCESS)
    return "<no key>";
  std::vector<std::byte> buffer(4096);
  platform::RegValueInfo info;
  if (platform::reg_query_value(key, name, buffer, info) != platform::ERROR_SUCCESS)
    return "<no value>";
  if (info.type != platform::REG_SZ) return "<not REG_SZ>";
  buffer.resize(info.size);
  return platform::reg_text_from_data(buffer);
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(LinkDelivery, StartingRegistersTheSchemeForThisExecutable) {
  const std::string exe = fw::path_to_text(fw::current_exe_path().value());
  start();
  EXPECT_EQ(start_output_, "[DeepLink] Successfully registered brisqueltane:// protocol\n");
  EXPECT_EQ(read_text_value("Software\\Classes\\brisqueltane", ""),
            "URL:ai.talvexia.windows protocol");
  EXPECT_EQ(read_text_value("Software\\Classes\\brisqueltane", "URL Protocol"), "");
  EXPECT_EQ(read_text_value("Software\\Classes\\brisqueltane\\DefaultIcon", ""), exe + ",0");
  EXPECT_EQ(read_text_value("Software\\Classes\\brisqueltane\\shell\\open\\command", ""),
            "\"" + exe + "\" \"%1\"");

  // The desktop side: a hidden URL handler, the default for the scheme.
  const auto handler = home_.data_home() / "applications" / "talvexia.url.brisqueltane.desktop";
  const std::string entry = file_text(handler);
  EXPECT_NE(entry.find("Exec=\"" + exe + "\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/brisqueltane;\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("NoDisplay=true\n"), std::string::npos) << entry;
  EXPECT_NE(file_text(home_.config_home() / "mimeapps.list")
                .find("x-scheme-handler/brisqueltane=talvexia.url.brisqueltane.desktop"),
            std::string::npos);
}

TEST_F(LinkDelivery, EveryStartWritesTheEntriesAfresh) {
  {
    platform::RegKey key;
    ASSERT_EQ(platform::reg_create_key("Software\\Classes\\brisqueltane\\shell\\open\\command",
                                       platform::KEY_WRITE, key),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::reg_set_value(key, "", platform::REG_SZ,
                                      platform::reg_text_data("\"/old/talvexia\" \"%1\"")),
              platform::ERROR_SUCCESS);
  }
  start();
  const std::string exe = fw::path_to_text(fw::current_exe_path().value());
  EXPECT_EQ(read_text_value("Software\\Classes\\brisqueltane\\shell\\open\\command", ""),
            "\"" + exe + "\" \"%1\"");
}

TEST_F(LinkDelivery, AFailedRegistrationIsPrintedAndTheStartGoesOn) {
  // The registry lives under the configuration folder: make that a file.
  std::ofstream(home_.config_home()) << "not a folder";
  start();
  const std::string prefix =
      "[DeepLink] Failed to register protocol: \"cannot write "
      "Software\\\\Classes\\\\brisqueltane: ";
  EXPECT_EQ(start_output_.rfind(prefix, 0), 0u) << start_output_;
  EXPECT_EQ(start_output_.back(), '\n');
  EXPECT_EQ(start_output_.find('\n'), start_output_.size() - 1) << "one line";
  // The start went on: links are still delivered.
  (void)second_launch({"/opt/t", "brisqueltane://callback"});
  EXPECT_EQ(callbacks().size(), 2u);
}

TEST(DeepLinkSetUp, FailsNamingTheStateWhenTheDeepLinkPluginIsMissing) {
  TestApp app;  // no deep-link plugin
  std::optional<fw::Result<void>> outcome;
  app.on_loop([&] { outcome = talvexia::setup_deep_links(app.app()); });
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->ok());
  EXPECT_NE(outcome->error().find("DeepLinkState"), std::string::npos) << outcome->error();
}

TEST(DeepLinkSetUp, RegistrationOutcomeLines) {
  EXPECT_EQ(talvexia::registration_outcome_line({}),
            "[DeepLink] Successfully registered brisqueltane:// protocol");
  EXPECT_EQ(talvexia::registration_outcome_line(fw::make_error("Access is denied. (os error 5)")),
            "[DeepLink] Failed to register protocol: \"Access is denied. (os error 5)\"");
}

}  // namespace
