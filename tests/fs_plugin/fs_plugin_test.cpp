// The fs plugin through the page bridge with the program's own capability
// set: the logo cache under the application data folder, and paths that try
// to leave the scope through "..", symbolic links or relative tricks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "config/app_context.h"
#include "config/embedded_assets.h"
#include "framework/plugins/base64_bytes.h"
#include "framework/plugins/plugins.h"
#include "support/headless_backend.h"
#include "support/temp_folder.h"
#include "support/temp_home.h"

namespace {

namespace stdfs = std::filesystem;
using testing_support::TestApp;

// Reads bytes unchanged. A file that cannot be opened gives an empty string, so comparing with
// non-empty text also proves that the file exists.
std::string read_text(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// File contents travel to the plugin inside JSON, which cannot hold arbitrary bytes, so the write
// commands are given base64.
std::string base64(std::string_view text) {
  return fw::encode_base64(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Every file and folder below `root`, as paths relative to it.
std::set<std::string> tree(const stdfs::path& root) {
  std::set<std::string> entries;
  std::error_code error;
  // The iterator does not follow folder links by default, so a link counts as one entry and a link
  // to itself cannot trap the walk. A missing root sets the error code and gives an empty set.
  for (auto it = stdfs::recursive_directory_iterator(root, error); !error && it != stdfs::end(it);
       it.increment(error))
    entries.insert(it->path().lexically_relative(root).string());
  return entries;
}

// Runs the fs plugin under the program's own app context, so the scope tested is the one the
// program uses. The home and the outside folder are members and therefore exist before SetUp
// builds the app.
class FsPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::AppBuilder builder;
    fw::register_plugin(builder, fw::make_fs_plugin());
    app_ = std::make_unique<TestApp>(std::move(builder),
                                     talvexia::build_app_context(talvexia::embedded_asset_table()));
  }
  // Ends the app while the folders it works in still exist.
  void TearDown() override { app_.reset(); }

  stdfs::path home() const { return home_.root(); }
  const stdfs::path& outside() const { return outside_.path(); }
  stdfs::path app_data() const { return home_.data_home() / "ai.talvexia.windows"; }
  stdfs::path app_cache() const { return home_.cache_home() / "ai.talvexia.windows"; }

  // Sends the command as the page would, so it passes the bridge and its capability check before
  // it reaches the plugin.
  fw::Result<fw::Json> fs(const std::string& command, fw::Json args) {
    return app_->call_from_page("plugin:fs|" + command, std::move(args));
  }

  testing_support::TempHome home_;
  testing_support::TempFolder outside_;  // beside the home, not in it
  std::unique_ptr<TestApp> app_;
};

TEST_F(FsPlugin, MakesTheLogoFolderUnderTheDataFolderAndWritesALogoThere) {
  const stdfs::path logos = app_data() / "logos";
  ASSERT_FALSE(stdfs::exists(app_data()));  // a fresh user: mkdir makes the parents too

  auto made = fs("mkdir", {{"path", logos.string()}, {"options", {{"recursive", true}}}});
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_TRUE(stdfs::is_directory(logos));
  // Making it again, as every toast does, is no failure.
  ASSERT_TRUE(fs("mkdir", {{"path", logos.string()}, {"options", {{"recursive", true}}}}).ok());

  // The length is given because the text holds a zero byte that would otherwise cut it short.
  // There are 15 written characters, and the literal's closing zero makes 16.
  const std::string png("\x89PNG\r\n\x1a\n\0\xff logo", 16);
  auto written = fs("write_file", {{"path", (logos / "acme.png").string()}, {"data", base64(png)}});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(read_text(logos / "acme.png"), png);

  // A later download of the same name replaces the file, leaving nothing else behind.
  ASSERT_TRUE(
      fs("write_file", {{"path", (logos / "acme.png").string()}, {"data", base64("v2")}}).ok());
  EXPECT_EQ(read_text(logos / "acme.png"), "v2");
  // The exact set also rules out a leftover temporary file from replacing the logo.
  EXPECT_EQ(tree(logos), (std::set<std::string>{"acme.png"}));

  auto exists = fs("exists", {{"path", (logos / "acme.png").string()}});
  ASSERT_TRUE(exists.ok()) << exists.error();
  EXPECT_EQ(exists.value(), true);
  auto stat = fs("stat", {{"path", (logos / "acme.png").string()}});
  ASSERT_TRUE(stat.ok()) << stat.error();
  EXPECT_EQ(stat.value()["isFile"], true);
  // "v2" is two bytes, so the size belongs to the second write and not to the 16 bytes of the
  // first.
  EXPECT_EQ(stat.value()["size"], 2);

  // A relative path goes below the named base folder.
  ASSERT_TRUE(
      fs("write_text_file",
         {{"path", "logos/beta.png"}, {"data", "text"}, {"options", {{"baseDir", "AppData"}}}})
          .ok());
  EXPECT_EQ(read_text(logos / "beta.png"), "text");

  auto removed = fs("remove", {{"path", (logos / "acme.png").string()}});
  ASSERT_TRUE(removed.ok()) << removed.error();
  // Inside the scope, a missing file is an ordinary answer of false. Outside it the same command
  // fails, as the next test shows.
  EXPECT_EQ(fs("exists", {{"path", (logos / "acme.png").string()}}).value(), false);
}

TEST_F(FsPlugin, PathsThatLeaveTheScopeAreRefusedAndNothingIsWritten) {
  stdfs::create_directories(app_data() / "logos");
  stdfs::create_directories(app_cache());
  // A link inside the data folder to a folder outside, a dangling link to a
  // file outside, and a link that leads to itself.
  stdfs::create_directory_symlink(outside(), app_data() / "elsewhere");
  // The target does not exist, so a check that merely looks for an existing file would find
  // nothing here, and writing through the link would create the file outside.
  stdfs::create_symlink(outside() / "planted.png", app_data() / "logos" / "evil.png");
  stdfs::create_symlink(app_data() / "loop", app_data() / "loop");
  const auto data = app_data().string();

  struct Case {
    std::string command;
    fw::Json args;
  };
  // The "-evil" path begins with the same characters as the data folder without lying below it,
  // which catches a plain prefix comparison. The "/etc/../" path would fold back into the data
  // folder and is refused all the same. copy_file and rename each have one path inside and one
  // that leaves, so both ends must be checked.
  const std::vector<Case> cases = {
      {"write_file", {{"path", data + "/logos/../../escape.png"}, {"data", base64("x")}}},
      {"write_file", {{"path", data + "/../../escape.png"}, {"data", base64("x")}}},
      {"write_file", {{"path", home().string() + "/escape.png"}, {"data", base64("x")}}},
      {"write_file", {{"path", data + "-evil/escape.png"}, {"data", base64("x")}}},
      {"write_file", {{"path", "escape.png"}, {"data", base64("x")}}},
      {"write_file",
       {{"path", "../escape.png"}, {"data", base64("x")}, {"options", {{"baseDir", "AppData"}}}}},
      {"write_file", {{"path", "/etc/../" + data.substr(1) + "/x.png"}, {"data", base64("x")}}},
      {"write_file", {{"path", data + "/elsewhere/escape.png"}, {"data", base64("x")}}},
      {"write_file", {{"path", data + "/logos/evil.png"}, {"data", base64("x")}}},
      {"write_file", {{"path", data + "/loop/x.png"}, {"data", base64("x")}}},
      {"mkdir", {{"path", data + "/elsewhere/made"}, {"options", {{"recursive", true}}}}},
      {"write_text_file", {{"path", data + "/elsewhere"}, {"data", "x"}}},
      {"copy_file",
       {{"fromPath", data + "/logos/../../../outside/x"}, {"toPath", data + "/x.png"}}},
      {"create", {{"path", data + "/elsewhere/opened.png"}}},
      {"truncate", {{"path", data + "/elsewhere/keep.txt"}}},
      {"remove", {{"path", data + "/elsewhere/keep.txt"}}},
      {"rename", {{"oldPath", data + "/elsewhere/keep.txt"}, {"newPath", data + "/kept.txt"}}},
      {"exists", {{"path", data + "/elsewhere/keep.txt"}}},
  };
  // Gives the read, truncate, remove and rename rows a real file to hit, so they cannot fail
  // merely because nothing is there. The temporary stream closes at the end of the statement,
  // before the snapshots are taken.
  std::ofstream(outside() / "keep.txt") << "kept";
  const auto outside_before = tree(outside());
  const auto home_before = tree(home());

  for (const auto& c : cases) {
    auto reply = fs(c.command, c.args);
    ASSERT_FALSE(reply.ok()) << c.command << " " << c.args.dump();
    // Searching backwards from position 0 makes this a test for a prefix. The wording matters: it
    // shows a refusal by the scope and not an error from the system after the path was already
    // used.
    EXPECT_EQ(reply.error().rfind("forbidden path: ", 0), 0u)
        << c.args.dump() << " -> " << reply.error();
  }
  EXPECT_EQ(tree(outside()), outside_before);
  // The snapshots hold names alone, so a truncated file would go unnoticed in them; its text is
  // compared separately.
  EXPECT_EQ(read_text(outside() / "keep.txt"), "kept");
  EXPECT_EQ(tree(home()), home_before);
}

TEST_F(FsPlugin, ALinkThatStaysInsideTheScopeIsFollowed) {
  stdfs::create_directories(app_data());
  stdfs::create_directories(app_cache() / "images");
  // Both ends of this link lie in the scope, the link in the data folder and its target in the
  // cache folder. The rule thus concerns where a path leads, and links as such are allowed.
  stdfs::create_directory_symlink(app_cache() / "images", app_data() / "images");
  auto written = fs("write_file",
                    {{"path", (app_data() / "images" / "a.png").string()}, {"data", base64("in")}});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(read_text(app_cache() / "images" / "a.png"), "in");
}

TEST_F(FsPlugin, OpenFilesAreWrittenThroughTheirIdUntilClosed) {
  stdfs::create_directories(app_data());
  const auto file = (app_data() / "notes.txt").string();
  // Returns the id of an open file. The write and fstat calls below name the file by that id and
  // carry no path.
  auto rid = fs("create", {{"path", file}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  auto count = fs("write", {{"rid", rid.value()}, {"data", base64("hello")}});
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(count.value(), 5);
  auto info = fs("fstat", {{"rid", rid.value()}});
  ASSERT_TRUE(info.ok()) << info.error();
  // Asked before the file is closed, so the five bytes of "hello" must have reached the file by
  // then and not wait in a buffer.
  EXPECT_EQ(info.value()["size"], 5);

  // Open files are closed through the general resources command, not through the fs plugin. After
  // that the id is no longer valid, and the late write must leave the file as it was.
  auto closed = app_->call_from_page("plugin:resources|close", {{"rid", rid.value()}});
  ASSERT_TRUE(closed.ok()) << closed.error();
  auto late = fs("write", {{"rid", rid.value()}, {"data", base64("again")}});
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "resource id " + rid.value().dump() + " is invalid");
  EXPECT_EQ(read_text(file), "hello");
}

TEST_F(FsPlugin, FailuresCarryTheSystemsErrorText) {
  stdfs::create_directories(app_data() / "full");
  std::ofstream(app_data() / "full" / "x") << "x";
  auto not_recursive = fs("remove", {{"path", (app_data() / "full").string()}});
  ASSERT_FALSE(not_recursive.ok());
  // The expected texts use Windows wording and numbers, 145 for a folder that is not empty and 2
  // further down for a missing file, each after the plugin's own words and the path.
  EXPECT_EQ(not_recursive.error(), "failed to remove " + (app_data() / "full").string() +
                                       ": The directory is not empty. (os error 145)");
  // The same folder is removed once recursion is asked for, so the failure above came from the
  // missing option and left the folder in place.
  ASSERT_TRUE(
      fs("remove", {{"path", (app_data() / "full").string()}, {"options", {{"recursive", true}}}})
          .ok());
  EXPECT_FALSE(stdfs::exists(app_data() / "full"));

  auto missing = fs("stat", {{"path", (app_data() / "none").string()}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "failed to read the metadata of " + (app_data() / "none").string() +
                                 ": The system cannot find the file specified. (os error 2)");
}

}  // namespace
