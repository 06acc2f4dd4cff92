// Where the web view keeps the page's storage, in a real web view: under the
// app's data folder by the XDG rules (a relative XDG_DATA_HOME does not
// count), and with no usable data folder only for the session, said on
// standard error, never in a folder under the temporary folder that anyone
// could have made first.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "bridge_page/page_app.h"
#include "bridge_page/watchdog.h"
#include "framework/app.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

constexpr const char* kIdentifier = "ai.talvexia.web-storage-test";
constexpr const char* kNoStorageLine =
    "the web view keeps no storage after this session: cannot resolve the Data folder: neither "
    "XDG_DATA_HOME nor HOME is set to an absolute path";

// Stores a value in the page's local storage and reports what it reads back.
constexpr const char* kPageScript = R"JS(
localStorage.setItem("kept", "yes");
window.__TALVEXIA_INTERNALS__.invoke("report", { read: localStorage.getItem("kept") });
)JS";

// Runs the page under the environment set by the caller; what it read back.
fw::Json run_storage_page() {
  const auto assets = testing_support::module_page(kPageScript);
  fw::Json report;
  fw::AppBuilder builder;
  fw::set_command_handler(builder, [&](fw::CommandCall& call) {
    if (call.name != "report") return false;
    report = std::get<fw::Json>(call.payload);
    fw::answer_command(call, fw::Json(nullptr));
    fw::exit_app(call.app, 0);
    return true;
  });
  auto app = fw::build_app(std::move(builder), testing_support::one_window_context(kIdentifier, assets));
  if (!app) {
    ADD_FAILURE() << app.error();
    return report;
  }
  testing_support::Watchdog watchdog(app.value().handle(), 30s);
  EXPECT_EQ(fw::run_app_loop(app.value()), 0) << "the page never reported";
  return report["read"];
}

struct StorageCase {
  const char* name;
  std::optional<const char*> data_home;  // below the test's root when it starts with '/'
  std::optional<const char*> home;       // likewise
  std::optional<const char*> storage;    // the folder expected, below the root
};

const StorageCase kCases[] = {
    {"data home", "/data", "/home", "/data/ai.talvexia.web-storage-test/webview"},
    {"relative data home", "data", "/home",
     "/home/.local/share/ai.talvexia.web-storage-test/webview"},
    {"no home", std::nullopt, std::nullopt, std::nullopt},
    {"relative home", std::nullopt, "home", std::nullopt},
};

TEST(WebStorage, LivesUnderTheDataFolderOrOnlyForTheSessionWhenThereIsNone) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
  for (const StorageCase& c : kCases) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder root;
    auto below_root = [&](const char* value) {
      return value[0] == '/' ? root.path().string() + value : std::string(value);
    };
    const stdfs::path temp = root.path() / "tmp";
    stdfs::create_directories(temp);
    testing_support::ScopedEnvironment environment;
    environment.set("TMPDIR", temp.string());
    auto set_or_unset = [&](const char* name, std::optional<const char*> value) {
      if (value) {
        environment.set(name, below_root(*value));
      } else {
        environment.unset(name);
      }
    };
    set_or_unset("HOME", c.home);
    set_or_unset("XDG_DATA_HOME", c.data_home);

    testing::internal::CaptureStderr();
    const fw::Json read = run_storage_page();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(read, "yes");
    EXPECT_TRUE(stdfs::is_empty(temp)) << "storage made under the temporary folder";
    if (c.storage) {
      EXPECT_TRUE(stdfs::is_directory(root.path().string() + *c.storage)) << *c.storage;
      EXPECT_EQ(errors.find(kNoStorageLine), std::string::npos) << errors;
    } else {
      EXPECT_NE(errors.find(kNoStorageLine), std::string::npos) << errors;
    }
  }
}

}  // namespace
