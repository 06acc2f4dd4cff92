// Download, verification and install: progress on the channel in order, the
// installed program replaced by one rename with its mode kept, and every
// failure leaving the installed program as it was with nothing left beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "updater/updater_harness.h"

namespace {

using namespace updater_test;

// Ties the channel passed to a command to the messages read back afterwards.
constexpr std::uint64_t kChannel = 41;

fw::Json channel_argument() { return {{"__channel__", kChannel}}; }

struct Progress {
  // Stays empty when Started announced no length, which is different from a length of 0.
  std::optional<std::uint64_t> content_length;
  std::uint64_t received = 0;
  std::size_t pieces = 0;
};

// Checks the order Started, Progress..., Finished and adds the pieces up.
Progress read_progress(const std::vector<fw::Json>& messages) {
  Progress progress;
  EXPECT_GE(messages.size(), 2u);
  // The expectation above does not return, and front() and back() on an empty list would be
  // undefined.
  if (messages.size() < 2) return progress;
  EXPECT_EQ(messages.front()["event"], "Started");
  // Compares the whole object, so a Finished message carrying extra data fails too.
  EXPECT_EQ(messages.back(), fw::Json({{"event", "Finished"}}));
  const auto& data = messages.front()["data"];
  if (data.contains("contentLength"))
    progress.content_length = data["contentLength"].get<std::uint64_t>();
  // Skips the first and last messages: with five messages, i runs from 1 to 3 and three pieces are
  // counted. Two messages give no pieces.
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["event"], "Progress") << "message " << i << ": " << messages[i].dump();
    progress.received += messages[i]["data"]["chunkLength"].get<std::uint64_t>();
    ++progress.pieces;
  }
  return progress;
}

// Tells a rename from a rewrite: writing into the existing file keeps its inode, while renaming
// another file over the path brings that file's inode with it.
ino_t inode_of(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_ino;
}

TEST(UpdaterInstall, AGoodPackageReplacesTheProgramInOneStepWithProgress) {
  UpdaterHarness harness;
  // 307200 bytes, enough for the test to expect more than one Progress message below.
  const Bytes package = sample_package(300 * 1024, 7);
  harness.publish("1.7.0", package);
  harness.start();
  // Taken before the install, as the path leads to another file afterwards.
  const auto old_inode = inode_of(harness.installed);
  // A program that is running keeps reading its own old file.
  int old_file = ::open(harness.installed.c_str(), O_RDONLY);
  ASSERT_GE(old_file, 0);

  const auto rid = harness.check_rid();
  auto done = harness.call("download_and_install", {{"rid", rid}, {"onEvent", channel_argument()}});
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done.value().is_null());

  auto progress = read_progress(harness.channel_messages(kChannel));
  // An empty content_length compares unequal to a number, so this also proves that Started carried
  // a length.
  EXPECT_EQ(progress.content_length, package.size());
  EXPECT_EQ(progress.received, package.size());
  EXPECT_GT(progress.pieces, 1u);

  EXPECT_EQ(read_text(harness.installed), std::string(package.begin(), package.end()));
  EXPECT_EQ(std::filesystem::status(harness.installed).permissions(), kProgramMode);
  // The comparison can be relied on because old_file is still open: the old inode cannot be freed
  // and its number given to the new file.
  EXPECT_NE(inode_of(harness.installed), old_inode) << "written in place instead of renamed";
  // Eight bytes are read and the ninth stays zero, which ends the string for EXPECT_STREQ. pread
  // reads at offset 0 whatever the descriptor's position.
  char first[9] = {};
  EXPECT_EQ(::pread(old_file, first, 8, 0), 8);
  EXPECT_STREQ(first, "#!/bin/s");
  ::close(old_file);
  EXPECT_TRUE(harness.folder_clean());

  // Installed is done with: the same update cannot be installed twice.
  auto again =
      harness.call("download_and_install", {{"rid", rid}, {"onEvent", channel_argument()}});
  ASSERT_FALSE(again);
  // The rid itself is gone after a successful install, so the second call fails at the lookup.
  EXPECT_EQ(again.error(), "resource id " + std::to_string(rid) + " is invalid");
}

TEST(UpdaterInstall, APackageOfUnknownSizeStartsWithoutALength) {
  UpdaterHarness harness;
  // 51217 bytes, not a multiple of 1024, so losing a partial last block would show in the sum and
  // in the installed file.
  const Bytes package = sample_package(50 * 1024 + 17, 8);
  harness.publish("1.7.0", package, Delivery::Chunked);
  harness.start();
  auto done = harness.call("download_and_install",
                           {{"rid", harness.check_rid()}, {"onEvent", channel_argument()}});
  ASSERT_TRUE(done) << done.error();
  auto messages = harness.channel_messages(kChannel);
  auto progress = read_progress(messages);
  // An unknown size is reported as an empty data object, without a contentLength of null or 0.
  EXPECT_EQ(messages.front(), fw::Json({{"event", "Started"}, {"data", fw::Json::object()}}));
  EXPECT_EQ(progress.received, package.size());
  EXPECT_EQ(read_text(harness.installed), std::string(package.begin(), package.end()));
}

TEST(UpdaterInstall, APackageThatDoesNotVerifyIsNeverInstalled) {
  UpdaterHarness harness;
  // A valid key the plugin was not configured with, so signatures made with it are well formed but
  // come from the wrong signer.
  SigningKey other_key = make_signing_key(harness.folder.path() / "other-key");
  const Bytes package = sample_package(20 * 1024, 9);
  const fw::Json manifest = harness.publish("1.7.0", package);
  const std::string name = "talvexia-1.7.0-linux-x86_64";
  const auto package_file = harness.folder.path() / "release" / name;
  const std::string good_signature = read_text(package_file.string() + ".minisig");
  std::string comment_changed = good_signature;
  // Both texts are 13 characters long, so just the version inside the trusted comment changes. The
  // package's own signature still matches, which leaves the comment check to catch it. If the text
  // were not found, replace would throw and the test would fail.
  comment_changed.replace(comment_changed.find("version:1.7.0"), 13, "version:9.9.9");
  Bytes one_byte_changed = package;
  // Flips one bit at an offset inside the 20480 bytes; the length stays the same, so a size check
  // alone could not notice.
  one_byte_changed[12345] ^= 0x40;

  struct Case {
    const char* name;
    std::string signature;  // the .minisig text the manifest carries
    Bytes served;
    std::string error;
  };
  // Each case breaks one thing and keeps the rest good, so the expected error names the check that
  // must have refused it.
  const std::vector<Case> cases = {
      {"one byte of the package changed", good_signature, one_byte_changed,
       "the file does not match its signature"},
      {"signed by another key",
       minisign_signature_file(other_key, package_file, "file:" + name, false), package,
       "the signature was made with key " + other_key.key_id},
      {"legacy signature", minisign_signature_file(harness.key, package_file, "file:" + name, true),
       package, "legacy signatures (not prehashed) are not accepted"},
      {"trusted comment changed", comment_changed, package,
       "the trusted comment does not match its signature"},
  };
  // One application serves all cases. Each round replaces the manifest and package, then calls
  // check again for a fresh rid, so a refusal in one round must not spoil the next.
  harness.start();
  for (const auto& c : cases) {
    fw::Json offered = manifest;
    // The manifest carries the whole .minisig text in Base64, so the altered text has to be
    // encoded again.
    offered["platforms"]["linux-x86_64"]["signature"] = encode_base64(c.signature);
    harness.server.serve_manifest(offered.dump());
    harness.server.serve_package(name, c.served);
    auto done = harness.call("download_and_install",
                             {{"rid", harness.check_rid()}, {"onEvent", channel_argument()}});
    ASSERT_FALSE(done) << c.name;
    // Matches the beginning only, leaving room for further detail after the cause.
    EXPECT_TRUE(done.error().starts_with("The update's signature is not valid: " + c.error))
        << c.name << ": " << done.error();
    EXPECT_TRUE(harness.program_untouched()) << c.name;
    EXPECT_TRUE(harness.folder_clean()) << c.name;
  }
}

TEST(UpdaterInstall, ADownloadCutMidwayLeavesTheProgramAndNoFileBehind) {
  UpdaterHarness harness;
  harness.publish("1.7.0", sample_package(200 * 1024, 10), Delivery::CutMidway);
  harness.start();
  auto done = harness.call("download_and_install",
                           {{"rid", harness.check_rid()}, {"onEvent", channel_argument()}});
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("Failed to download the update: ")) << done.error();
  EXPECT_TRUE(harness.program_untouched());
  EXPECT_TRUE(harness.folder_clean());
  // The page saw the start but no end.
  auto messages = harness.channel_messages(kChannel);
  // Must stop the test here, because front() and back() below need at least one message.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front()["event"], "Started");
  // A Finished message would tell the page that the whole package had arrived.
  EXPECT_NE(messages.back()["event"], "Finished");
}

TEST(UpdaterInstall, AnOverSizeOrTricklingPackageIsRefused) {
  fw::UpdateTransferLimits small;
  // 102400 bytes, half of the 204800-byte package published below.
  small.max_bytes = 100 * 1024;
  fw::UpdateTransferLimits impatient;
  // Trickle sends a byte every 200 ms, about 5 bytes a second, well below 100, so one second of it
  // is enough to give up.
  impatient.low_speed_bytes_per_second = 100;
  impatient.low_speed_seconds = 1;
  struct Case {
    const char* name;
    Delivery delivery;
    fw::UpdateTransferLimits limits;
    std::string cause;
  };
  // The two size cases reach the same limit differently: a sized answer gives its length in
  // advance, while a chunked one can only be measured as it arrives.
  const Case cases[] = {
      {"announced over the limit", Delivery::Sized, small, "the answer is larger than 102400 bytes"},
      {"unannounced over the limit", Delivery::Chunked, small,
       "the answer is larger than 102400 bytes"},
      {"one byte a fifth of a second", Delivery::Trickle, impatient, "Operation too slow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterHarness harness;
    // Has to come before start, which copies the limits into the plugin's options.
    harness.package_limits = c.limits;
    harness.publish("1.7.0", sample_package(200 * 1024, 12), c.delivery);
    harness.start();
    auto done = harness.call("download_and_install",
                             {{"rid", harness.check_rid()}, {"onEvent", channel_argument()}});
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with("Failed to download the update: " + c.cause))
        << done.error();
    EXPECT_TRUE(harness.program_untouched());
    EXPECT_TRUE(harness.folder_clean());
    auto messages = harness.channel_messages(kChannel);
    // Refusal may come before Started is sent, so no messages at all is accepted; a finished
    // download is not.
    EXPECT_TRUE(messages.empty() || messages.back()["event"] != "Finished");
  }
}

TEST(UpdaterInstall, AnInstallFolderThatCannotBeWrittenFailsCleanly) {
  UpdaterHarness harness;
  harness.publish("1.7.0", sample_package(8 * 1024, 11));
  harness.start();
  // Fetched before the folder is locked, so the failure below belongs to download_and_install
  // alone.
  const auto rid = harness.check_rid();
  {
    // The inner block ends the lock before the final checks and before the temporary folder is
    // removed.
    UnwritableFolder locked(harness.install_dir);
    // GTEST_SKIP returns from the test, and the lock's destructor still runs on the way out.
    if (!locked.effective()) GTEST_SKIP() << "this machine cannot make a folder unwritable";
    auto done =
        harness.call("download_and_install", {{"rid", rid}, {"onEvent", channel_argument()}});
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with("Failed to write the update: ")) << done.error();
  }
  EXPECT_TRUE(harness.program_untouched());
  EXPECT_TRUE(harness.folder_clean());
}

TEST(UpdaterInstall, DownloadThenInstallKeepsTheVerifiedPackageUntilItIsInPlace) {
  UpdaterHarness harness;
  const Bytes package = sample_package(30 * 1024, 12);
  harness.publish("1.7.0", package);
  harness.start();
  const auto rid = harness.check_rid();

  // The refusal must leave the update usable, as the same rid is downloaded next.
  auto early = harness.call("install", {{"rid", rid}});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "Update.install called before Update.download");

  auto downloaded = harness.call("download", {{"rid", rid}, {"onEvent", channel_argument()}});
  ASSERT_TRUE(downloaded) << downloaded.error();
  // read_progress also checks that Started and Finished frame the pieces.
  EXPECT_EQ(read_progress(harness.channel_messages(kChannel)).received, package.size());
  EXPECT_TRUE(harness.program_untouched()) << "download alone must not install";

  {
    UnwritableFolder locked(harness.install_dir);
    if (!locked.effective()) GTEST_SKIP() << "this machine cannot make a folder unwritable";
    auto refused = harness.call("install", {{"rid", rid}});
    // This failure must not use up the rid or the downloaded package, because the last install
    // call repeats it with no new download.
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Failed to install the update: ")) << refused.error();
    EXPECT_TRUE(harness.program_untouched());
  }

  // The verified package was kept: installing again, now that the folder is writable, works.
  auto installed = harness.call("install", {{"rid", rid}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_text(harness.installed), std::string(package.begin(), package.end()));
  // The mode comes from the program being replaced, as in the one-call install.
  EXPECT_EQ(std::filesystem::status(harness.installed).permissions(), kProgramMode);
  EXPECT_TRUE(harness.folder_clean());
}

}  // namespace
