// The front end's bindings in a real web view under the virtual display:
// a page makes one call of each of fs, path, event, window and app through
// them, against the application's own configuration and capability set.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/json.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

// Starts the host program as a child process in a throw-away home, waits for it to end and checks
// the page's results, which the host prints as one marked line of JSON. Files the page wrote are
// also looked at on disk, so a wrong answer and a wrong effect are told apart. The host does the
// calling; the test only reads its output after it has exited.
class BindingsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
  }

  testing_support::TempFolder folder_;
  // Initialised from `folder_`, so it must stay declared after it.
  const stdfs::path home_ = folder_.path();
};

fw::Json reported_results(const std::string& output) {
  const std::string mark = "[BindingsPage] ";
  auto at = output.find(mark);
  if (at == std::string::npos) return nullptr;
  // Without a closing newline `end` is npos; the count is then larger than what is left, and
  // substr stops at the end of the output.
  auto end = output.find('\n', at);
  return fw::Json::parse(output.substr(at + mark.size(), end - at - mark.size()), nullptr,
                         false)["results"];
}

TEST_F(BindingsPage, OneCallOfEachModuleGetsItsAnswer) {
  testing_support::ChildProcess host({BINDINGS_PAGE_HOST},
                                     {{"HOME", home_.string()},
                                      {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                      {"XDG_DATA_HOME", (home_ / "data").string()},
                                      {"XDG_CACHE_HOME", (home_ / "cache").string()},
                                      {"NO_AT_BRIDGE", "1"},
                                      {"TALVEXIA_CONSOLE_TO_STDOUT", "1"}});
  auto code = host.wait_for_exit(90s);
  // No exit code means the 90 seconds ran out.
  ASSERT_TRUE(code.has_value()) << "the page never reported\n" << host.output();
  ASSERT_EQ(*code, 0) << host.output();
  const fw::Json results = reported_results(host.output());
  ASSERT_TRUE(results.is_object()) << host.output();
  // Checks success as well as fetching the value, so a bare call such as answer("fs.mkdir") is a
  // test in itself.
  auto answer = [&](const std::string& name) {
    EXPECT_EQ(results[name]["ok"], true) << name << ": " << results[name].dump();
    return results[name]["value"];
  };
  auto error = [&](const std::string& name) {
    EXPECT_EQ(results[name]["ok"], false) << name << ": " << results[name].dump();
    return results[name]["error"];
  };

  const stdfs::path data = home_ / "data" / "ai.talvexia.windows";
  EXPECT_EQ(answer("app.name"), "Talvexia");
  EXPECT_EQ(answer("app.version"), "1.6.19");
  EXPECT_EQ(answer("path.appDataDir"), data.string());
  EXPECT_EQ(answer("path.join"), (data / "logos").string());

  answer("fs.mkdir");
  answer("fs.writeFile");
  std::ifstream logo(data / "logos" / "acme.png", std::ios::binary);
  // The length 6 is given because the bytes hold a NUL, at which a plain literal would be cut to
  // four.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(logo), {}), std::string("\x89PNG\0\xff", 6));
  EXPECT_EQ(answer("fs.exists"), true);
  EXPECT_EQ(error("fs.readFile"),
            "Command plugin:fs|read_file not allowed on window \"main\": the application's "
            "capabilities do not grant it");
  EXPECT_EQ(error("fs.escape"), "forbidden path: " + (data / "logos").string() +
                                    "/../../escape.txt: `..` is not allowed");
  // From data/ai.talvexia.windows/logos, two steps up lead to data, so this is where the refused
  // write would have landed.
  EXPECT_FALSE(stdfs::exists(home_ / "data" / "escape.txt"));

  EXPECT_EQ(answer("event.roundTrip"), (fw::Json{{"n", 1}}));

  EXPECT_EQ(answer("window.isVisible"), true);
  EXPECT_EQ(answer("window.close"),
            (fw::Json{{"requested", "talvexia://close-requested"}, {"visibleAfter", false}}));
  // The window can be shown again after the close request, which therefore hid it and did not
  // destroy it.
  EXPECT_EQ(answer("window.show"), true);
}

}  // namespace
