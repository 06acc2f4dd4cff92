// Data protection with the key-file store: round trips, the key file itself,
// and every way a blob must fail to open (other machine, other user, damage).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "credentials/test_home.h"
#include "platform/data_protection.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using talvexia::testing::permission_bits;
using talvexia::testing::read_text;
using TemporaryFolder = testing_support::TempFolder;
using talvexia::testing::write_text;

using Bytes = std::vector<std::uint8_t>;
// Every failed opening compared below must give this same text, whether the key, the machine id or
// the blob is at fault, so the error does not tell which one it was.
constexpr const char* kInvalidData = "The data is invalid. (os error 13)";

Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// GoogleTest builds a new fixture object for each test, so no test sees another's options. Tests
// that need different settings change a copy of options_ and keep the original for comparison.
class DataProtectionTest : public ::testing::Test {
 protected:
  // Both machine files hold well-formed but different ids, and only the first is put in the
  // options. The key file is just named here, not written, so the first protect_data call has to
  // create it.
  DataProtectionTest() {
    write_text(machine_a(), "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    write_text(machine_b(), "8a5bd1b5ab2e4b3b9c6a02e3c1a77f10\n");
    options_.use_secret_service = false;
    options_.key_file = key_file();
    options_.machine_id_files = {machine_a()};
  }
  fs::path key_file() const { return folder_.path() / "Protect" / "master.key"; }
  fs::path machine_a() const { return folder_.path() / "machine-a"; }
  fs::path machine_b() const { return folder_.path() / "machine-b"; }

  // ASSERT_TRUE can't be used in a function that returns a value, so a failure is recorded with
  // EXPECT_TRUE and the caller goes on with an empty blob.
  Bytes protect(const Bytes& plain) {
    auto blob = protect_data(plain, options_);
    EXPECT_TRUE(blob) << blob.error();
    return blob ? blob.value() : Bytes{};
  }
  // Folds success and failure into one string, so a test needs a single comparison. It does not
  // look at the plaintext; tests that care about the content call unprotect_data themselves.
  std::string unprotect_outcome(const Bytes& blob, const DataProtectionOptions& options) {
    auto plain = unprotect_data(blob, options);
    return plain ? "opened" : plain.error();
  }

  TemporaryFolder folder_;
  DataProtectionOptions options_;
};

TEST_F(DataProtectionTest, AnyBytesComeBack) {
  Bytes every_byte(256);
  for (std::size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = static_cast<std::uint8_t>(i);
  Bytes large(50000);
  std::mt19937 random(3);
  for (auto& b : large) b = static_cast<std::uint8_t>(random());

  // The empty input matters as well: it must still give a blob that opens, back to zero bytes.
  for (const Bytes& plain : {Bytes{}, bytes_of("x"), bytes_of("Grüße 🎉"), every_byte, large}) {
    SCOPED_TRACE(plain.size());
    const Bytes blob = protect(plain);
    auto opened = unprotect_data(blob, options_);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened.value(), plain);
  }
}

TEST_F(DataProtectionTest, BlobHidesThePlaintextAndDiffersEachTime) {
  const Bytes plain = bytes_of("a secret refresh token, a secret refresh token");
  const Bytes first = protect(plain);
  const Bytes second = protect(plain);
  EXPECT_NE(first, second);
  for (const Bytes& blob : {first, second}) {
    // Looks for the first eight bytes, "a secret", anywhere in the blob; std::search returns the
    // end when they are not found.
    EXPECT_EQ(std::search(blob.begin(), blob.end(), plain.begin(), plain.begin() + 8), blob.end());
  }
}

TEST_F(DataProtectionTest, KeyFileIsCreatedOnFirstUseReadableOnlyByTheUserAndThenKept) {
  ASSERT_FALSE(fs::exists(key_file()));
  protect(bytes_of("first"));
  ASSERT_TRUE(fs::exists(key_file()));
  // permission_bits returns 0xFFFF when the path can't be read, so a missing file can't pass for
  // one with the right mode.
  EXPECT_EQ(permission_bits(key_file()), 0600u);
  EXPECT_EQ(permission_bits(key_file().parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(key_file()), 32u);

  const std::string key = read_text(key_file());
  protect(bytes_of("second"));
  EXPECT_EQ(read_text(key_file()), key);
  // Only the key and its creation lock are there: nothing written aside is left.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(key_file().parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no fixed order, so they are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"master.key", "master.key.lock"}));
}

TEST_F(DataProtectionTest, OpeningNeverCreatesAKey) {
  const Bytes blob = protect(bytes_of("v"));
  DataProtectionOptions fresh = options_;
  fresh.key_file = folder_.path() / "fresh" / "master.key";
  EXPECT_EQ(unprotect_outcome(blob, fresh), kInvalidData);
  // Checking the folder rather than the file also catches a stray lock file or an empty directory
  // left by the attempt.
  EXPECT_FALSE(fs::exists(fresh.key_file.parent_path()));
}

TEST_F(DataProtectionTest, BlobOpensOnlyWithTheSameUsersKeyOnTheSameMachine) {
  const Bytes blob = protect(bytes_of("bound"));

  // One thing changes at a time: here the key file stays the same and only the machine id differs.
  DataProtectionOptions other_machine = options_;
  other_machine.machine_id_files = {machine_b()};
  EXPECT_EQ(unprotect_outcome(blob, other_machine), kInvalidData);

  DataProtectionOptions other_user = options_;
  other_user.key_file = folder_.path() / "other-user" / "master.key";
  // The other user's key has to exist first. Without it the opening would fail for lack of a key,
  // which is a different case from having the wrong one.
  ASSERT_TRUE(protect_data(bytes_of("makes the other user's key"), other_user));
  EXPECT_EQ(unprotect_outcome(blob, other_user), kInvalidData);

  // Shows that the blob itself was good, so the two failures above came from the changed options.
  EXPECT_EQ(unprotect_outcome(blob, options_), "opened");
}

TEST_F(DataProtectionTest, MachineIdIsTakenFromTheFirstFileHoldingAValidOne) {
  write_text(folder_.path() / "uninitialized", "uninitialized\n");
  write_text(folder_.path() / "empty", "");
  write_text(folder_.path() / "short", "3d1219c7\n");
  DataProtectionOptions fallback = options_;
  // Four unusable entries come before machine A, and "short" is even the start of A's id. The blob
  // is made with A alone, so it opens only if all four are passed over and A is taken before B.
  fallback.machine_id_files = {folder_.path() / "missing",
                               folder_.path() / "uninitialized",
                               folder_.path() / "empty",
                               folder_.path() / "short",
                               machine_a(),
                               machine_b()};
  const Bytes blob = protect(bytes_of("v"));
  EXPECT_EQ(unprotect_outcome(blob, fallback), "opened");

  DataProtectionOptions none = options_;
  none.machine_id_files = {folder_.path() / "missing", folder_.path() / "uninitialized"};
  EXPECT_FALSE(protect_data(bytes_of("v"), none));
  EXPECT_EQ(unprotect_outcome(blob, none), kInvalidData);
}

TEST_F(DataProtectionTest, ChangingAnyByteOrTheLengthMakesTheBlobFail) {
  const Bytes blob = protect(bytes_of("damage me"));
  for (std::size_t i = 0; i < blob.size(); ++i) {
    // Flips the lowest and then the highest bit; XOR with a nonzero value always changes the byte,
    // so no round tests an undamaged blob.
    for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
      Bytes damaged = blob;
      damaged[i] ^= flip;
      EXPECT_EQ(unprotect_outcome(damaged, options_), kInvalidData) << "byte " << i;
    }
  }
  // Covers every shorter prefix, from the empty blob to one missing just its last byte.
  for (std::size_t length = 0; length < blob.size(); ++length) {
    EXPECT_EQ(unprotect_outcome(Bytes(blob.begin(), blob.begin() + length), options_), kInvalidData)
        << "cut to " << length;
  }
  Bytes longer = blob;
  longer.push_back(0);
  EXPECT_EQ(unprotect_outcome(longer, options_), kInvalidData);
}

TEST_F(DataProtectionTest, DamagedKeyFileIsReportedAndNeverReplaced) {
  fs::create_directories(key_file().parent_path());
  // One byte short of the 32 a key file holds. The content is compared afterwards, so writing a
  // new key over it would fail the test.
  write_text(key_file(), std::string(31, 'k'));
  EXPECT_FALSE(protect_data(bytes_of("v"), options_));
  EXPECT_EQ(read_text(key_file()), std::string(31, 'k'));
}

TEST_F(DataProtectionTest, ThreadsRacingOnFirstUseEndWithOneKey) {
  constexpr int kThreads = 12;
  // Sized before the threads start: each writes only its own element and the vector never
  // reallocates, so no lock is needed.
  std::vector<Bytes> blobs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it; blobs is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([this, i, &blobs] {
      auto blob = protect_data(bytes_of("thread " + std::to_string(i)), options_);
      if (blob) blobs[static_cast<std::size_t>(i)] = blob.value();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    // All blobs are opened with the key now on disk. Had two threads used different keys, those
    // sealed with the lost one would fail here, as would the empty slot of a failed protect_data.
    auto opened = unprotect_data(blobs[static_cast<std::size_t>(i)], options_);
    ASSERT_TRUE(opened) << "thread " << i << ": " << opened.error();
    EXPECT_EQ(opened.value(), bytes_of("thread " + std::to_string(i)));
  }
}

TEST_F(DataProtectionTest, RealMachineIdOfThisMachineIsUsable) {
  DataProtectionOptions real = options_;
  // Takes the default list of machine id files from fresh options, while the key file stays in the
  // temporary folder.
  real.machine_id_files = DataProtectionOptions{}.machine_id_files;
  if (!fs::exists("/etc/machine-id") && !fs::exists("/var/lib/dbus/machine-id")) {
    GTEST_SKIP() << "this machine has neither /etc/machine-id nor /var/lib/dbus/machine-id";
  }
  auto blob = protect_data(bytes_of("v"), real);
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_EQ(unprotect_outcome(blob.value(), real), "opened");
}

}  // namespace
}  // namespace platform
