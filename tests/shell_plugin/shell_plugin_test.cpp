// The shell plugin: which addresses the default check lets through, that a
// refused address never reaches the launcher, and that an accepted one is
// handed to the desktop's default handler for its scheme.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "config/app_context.h"
#include "framework/plugins/shell_plugin.h"
#include "support/child_process.h"
#include "support/headless_backend.h"
#include "support/temp_home.h"

namespace {

using namespace std::chrono_literals;
using testing_support::TestApp;

// The two tables pin down the form the check asks for. An address starts with one of the accepted
// schemes in lower case, followed directly by a word character (a letter, digit or underscore) and
// at least one more character.
TEST(ShellOpenCheck, LetsThroughMailTelephoneAndWebAddressesOnly) {
  const char* passing[] = {
      "https://talvexia.example/account",
      "http://127.0.0.1:47800/",
      "https://ab",
      "mailto:support@talvexia.example",
      "tel:0123456789",
      "https://a b c",  // the check asks for a form, not a well-made URL
      "https://_x",
  };
  for (const char* address : passing)
    EXPECT_TRUE(fw::passes_default_open_check(address)) << address;

  const char* refused[] = {
      "file:///etc/passwd",
      "javascript:alert(1)",
      "data:text/html,<script>alert(1)</script>",
      "ftp://files.example/",
      "HTTPS://talvexia.example/",  // the check is case-sensitive
      "https://",
      "https://a",  // one word character, then nothing
      "https://a\nb",
      "https://-x.example/",
      "https:/talvexia.example",
      "mailto:",
      "mailto:@x",
      "tel:+4930123456",  // "+" is not a word character
      " https://talvexia.example/",
      "www.talvexia.example",
      "",
  };
  for (const char* address : refused)
    EXPECT_FALSE(fw::passes_default_open_check(address)) << address;
}

// Launches that the plugin asked for, written down instead of started.
struct RecordingLauncher {
  // Guards launched, since a launch may arrive on another thread while the test polls seen().
  std::mutex mutex;
  std::vector<std::string> launched;
  // What each launch reports back. Left alone it means success; a test that wants a failure sets
  // it before making calls.
  fw::Result<void> outcome;

  // The callback keeps a pointer to this recorder, so the recorder must outlive the app or plugin
  // that holds the options. The tests declare it first for that reason. The address is noted
  // before the outcome is returned, so failed launches are recorded too.
  fw::ShellOptions options() {
    return fw::ShellOptions{[this](const std::string& address) -> fw::Result<void> {
      std::lock_guard lock(mutex);
      launched.push_back(address);
      return outcome;
    }};
  }
  // Returns a copy taken under the lock, which the caller can compare while launches go on.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return launched;
  }
};

std::unique_ptr<TestApp> app_with_shell(fw::ShellOptions options,
                                        std::optional<fw::Json> settings = std::nullopt) {
  // Static, so the table outlives every app built from a context that refers to it.
  static const fw::AssetTable no_assets{};
  auto context = talvexia::build_app_context(no_assets);
  // Without settings the "shell" entry stays as build_app_context left it, which is how the tests
  // get the default behaviour.
  if (settings) context.plugin_settings["shell"] = *settings;
  fw::AppBuilder builder;
  fw::register_plugin(builder, fw::make_shell_plugin(std::move(options)));
  return std::make_unique<TestApp>(std::move(builder), std::move(context));
}

TEST(ShellOpen, OpensWhatPassesAndNothingElse) {
  RecordingLauncher launcher;
  auto app = app_with_shell(launcher.options());

  auto opened =
      app->call_from_page("plugin:shell|open", {{"path", "https://talvexia.example/account"}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value(), nullptr);
  // Checked before the refusals, so that the count of one at the end can only mean this launch.
  ASSERT_EQ(launcher.seen(), std::vector<std::string>{"https://talvexia.example/account"});

  for (const char* address : {"file:///home/user/.ssh/id_ed25519",
                              "javascript:alert(document.cookie)", "talvexia.example"}) {
    auto refused = app->call_from_page("plugin:shell|open", {{"path", address}});
    ASSERT_FALSE(refused.ok()) << address;
    EXPECT_EQ(refused.error(),
              std::string("shell.open refused: only mailto:, tel:, http:// and https:// addresses "
                          "are opened, not `") +
                  address + "`");
  }
  EXPECT_EQ(launcher.seen().size(), 1u) << "a refused address reached the launcher";
}

TEST(ShellOpen, RunningProgramsIsRefusedBeforeThePlugin) {
  RecordingLauncher launcher;
  auto app = app_with_shell(launcher.options());
  // Each call carries program, args and path together, so it cannot fail merely because an
  // argument is absent.
  for (const char* command : {"execute", "spawn", "kill", "stdin_write"}) {
    auto refused = app->call_from_page(
        std::string("plugin:shell|") + command,
        {{"program", "sh"}, {"args", {"-c", "true"}}, {"path", "https://x.example"}});
    ASSERT_FALSE(refused.ok()) << command;
    // "not allowed" differs from the plugin's own "shell.open refused" wording, which tells the
    // two refusals apart.
    EXPECT_NE(refused.error().find("not allowed"), std::string::npos) << refused.error();
  }
  // The address would pass the check and the command is the permitted one; only the caller named
  // in the last argument differs.
  auto foreign =
      app->call_from_page("plugin:shell|open", {{"path", "https://talvexia.example/"}}, "intruder");
  EXPECT_FALSE(foreign.ok());
  EXPECT_TRUE(launcher.seen().empty());
}

TEST(ShellOpen, ALauncherFailureAndASwitchedOffOpenAreReported) {
  RecordingLauncher failing;
  failing.outcome = fw::make_error("Failed to open https://talvexia.example/: no handler");
  auto app = app_with_shell(failing.options());
  auto failed = app->call_from_page("plugin:shell|open", {{"path", "https://talvexia.example/"}});
  ASSERT_FALSE(failed.ok());
  // The launcher's message reaches the page unchanged.
  EXPECT_EQ(failed.error(), "Failed to open https://talvexia.example/: no handler");

  RecordingLauncher unused;
  // The address below is acceptable, so the refusal comes from the setting alone.
  auto off = app_with_shell(unused.options(), fw::Json{{"open", false}});
  auto refused = off->call_from_page("plugin:shell|open", {{"path", "https://talvexia.example/"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "shell.open is not enabled");
  EXPECT_TRUE(unused.seen().empty());
}

TEST(ShellOpen, LinksFollowedAwayFromTheAppPassTheSameCheck) {
  for (bool enabled : {true, false}) {
    RecordingLauncher launcher;
    auto plugin = fw::make_shell_plugin(launcher.options());
    // The plugin is set up directly, with an empty AppRef and no app around it, because links are
    // handed to it through ExternalOpener and not through a page call.
    ASSERT_TRUE(plugin->setup(fw::AppRef(), fw::Json{{"open", enabled}}).ok());
    auto* opener = dynamic_cast<fw::ExternalOpener*>(plugin.get());
    ASSERT_NE(opener, nullptr);
    // The acceptable address goes last, so both refused ones have already been handed over when it
    // is recorded.
    for (const char* address :
         {"javascript:alert(1)", "file:///etc/passwd", "https://talvexia.example/pricing"})
      opener->open_outside(address);
    const std::vector<std::string> expected =
        enabled ? std::vector<std::string>{"https://talvexia.example/pricing"}
                : std::vector<std::string>{};
    // With open switched off nothing is expected, so the condition holds at once and the pause
    // below does the waiting. Using >= also ends the wait when too many arrive, and the comparison
    // then reports them.
    testing_support::wait_until([&] { return launcher.seen().size() >= expected.size(); }, 10s);
    std::this_thread::sleep_for(100ms);  // a refused address would have reached it by now
    EXPECT_EQ(launcher.seen(), expected) << "open " << enabled;
  }
}

// A private XDG tree whose default https handler writes the address it got to a file.
class FakeBrowserDesktop {
 public:
  // home_ is built before this body runs, so the variables read here already point into the
  // throw-away home.
  FakeBrowserDesktop() {
    const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path home = std::getenv("HOME");
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(home / "system");
    opened_ = home / "opened";
    // The script writes to this name and then renames the file, so once "opened" exists it holds
    // the whole address and the waiting test cannot read half of it.
    const auto part = home / "opened.part";
    const auto script = home / "fake-browser.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << part.string() << "'\nmv '"
                          << part.string() << "' '" << opened_.string() << "'\n";
    // A newly written file is not executable, and the desktop entry starts the script directly.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // The launcher puts the address in place of %u, and the script receives it as $1.
    std::ofstream(data / "applications/fake-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n"
           "x-scheme-handler/http=fake-browser.desktop\n";
    // No system handler (a real browser) may answer instead.
    for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"}) {
      const char* old = std::getenv(name);
      // Copied into a string because setenv may invalidate the pointer from getenv. An unset
      // variable is kept apart from an empty one, so it can be unset again later.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("XDG_DATA_DIRS", (home / "system").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home / "system").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
  }
  // Runs before the members are destroyed, so the search paths stop pointing into the home before
  // home_ goes away.
  ~FakeBrowserDesktop() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  const std::filesystem::path& opened() const { return opened_; }

 private:
  testing_support::TempHome home_;  // made first: the tree lives in it
  std::filesystem::path opened_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ShellOpen, HandsTheAddressToTheDesktopsDefaultHandler) {
  FakeBrowserDesktop desktop;  // before GIO first looks at the applications
  // No launcher is given, so the plugin uses its own way of opening addresses.
  auto app = app_with_shell(fw::ShellOptions{});
  // The "&" and "?" would be mangled by a shell if the address were passed on unquoted.
  const std::string address = "https://talvexia.example/jobs?id=42&ref=toast";
  auto opened = app->call_from_page("plugin:shell|open", {{"path", address}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  // A successful call does not mean the handler has finished: it is a separate process, so its
  // file is waited for.
  ASSERT_TRUE(
      testing_support::wait_until([&] { return std::filesystem::exists(desktop.opened()); }, 30s))
      << "the default handler was not started";
  std::ifstream file(desktop.opened());
  std::string received((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(received, address);
}

}  // namespace
