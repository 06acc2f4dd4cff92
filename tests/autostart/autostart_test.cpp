// Start at login against the real registry stand-in in a throw-away home:
// the value's life, what reads as enabled, the exact error texts, the key
// never created and always closed, and the autostart entry that follows.
#include "autostart/autostart.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include "registry/temp_user_dirs.h"

namespace {

using namespace platform;
using namespace registry_test;
using talvexia::disable_autostart;
using talvexia::enable_autostart;
using talvexia::is_autostart_enabled;

// Switches autostart on and off through the public calls and compares the raw registry value, the
// error texts and the autostart entry with what is expected. The fixture's helpers go around those
// calls: set_run_value plants contents that enabling would not write, and run_value reads back the
// exact type and bytes. Each test gets a fresh fixture, in which the Run key exists but the value
// does not; a test that needs the key gone deletes it first.
constexpr const char* kValueName = "Talvexia";
// Enabling and disabling share this text, since both fail at opening the key, before they get to
// the value.
constexpr const char* kMissingRunKey =
    "Failed to open registry key: The system cannot find the file specified. (os error 2)";

class Autostart : public ::testing::Test {
 protected:
  // Asking must succeed in each state the tests set up, even without a key; a failed result is
  // recorded and then counts as off.
  bool enabled() {
    const auto result = is_autostart_enabled();
    EXPECT_TRUE(result.ok());
    return result.ok() && result.value();
  }
  // The assertion leaves only this helper when it fails, not the test that called it.
  void set_run_value(std::uint32_t type, const std::vector<std::byte>& data) {
    ASSERT_EQ(write_value(kRunKey, kValueName, type, data), ERROR_SUCCESS);
  }
  // The status comes first; the type and data beside it count only when it is ERROR_SUCCESS.
  std::pair<std::uint32_t, StoredValue> run_value() { return read_value(kRunKey, kValueName); }

  TempUserDirs dirs_;
};

TEST_F(Autostart, OffThenOnThenOffAgain) {
  EXPECT_FALSE(enabled());
  ASSERT_TRUE(enable_autostart(fs::path("/opt/talvexia/talvexia")).ok());
  EXPECT_TRUE(enabled());
  ASSERT_TRUE(disable_autostart().ok());
  EXPECT_FALSE(enabled());
  // The value has to be gone, not blanked: an empty REG_SZ would still read as enabled.
  EXPECT_EQ(run_value().first, ERROR_FILE_NOT_FOUND);
  // Disabling what is not there is no failure.
  EXPECT_TRUE(disable_autostart().ok());
}

TEST_F(Autostart, ValueHoldsTheBareExecutablePath) {
  const struct {
    std::string path;
    std::string stored;  // as text
  } cases[] = {
      {"/opt/talvexia/talvexia", "/opt/talvexia/talvexia"},
      {"/home/jo doe/My Apps/Talvexia Beta/talvexia", "/home/jo doe/My Apps/Talvexia Beta/talvexia"},
      {"/opt/Zoë/talvexia", "/opt/Zoë/talvexia"},
      {"/opt/bad\xff/talvexia", "/opt/bad\xEF\xBF\xBD/talvexia"},  // not UTF-8: U+FFFD
  };
  // Each round overwrites the value of the one before. The third path is shorter than the second,
  // so bytes left over from the longer text would show in the comparison.
  for (const auto& c : cases) {
    ASSERT_TRUE(enable_autostart(fs::path(c.path)).ok()) << c.path;
    const auto [status, value] = run_value();
    ASSERT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(value.type, REG_SZ) << c.path;
    // No quotes, no arguments: UTF-16LE text and its NUL, nothing more.
    EXPECT_EQ(value.data, reg_text_data(c.stored)) << c.path;
    EXPECT_EQ(reg_text_from_data(value.data), c.stored) << c.path;
  }
}

TEST_F(Autostart, WithoutAPathGivenTheRunningExecutableIsWritten) {
  ASSERT_TRUE(enable_autostart().ok());
  // The link names the running program, here the test binary itself.
  EXPECT_EQ(run_value().second.data, reg_text_data(fs::read_symlink("/proc/self/exe").string()));
}

TEST_F(Autostart, OnlyTheThreeTextTypesReadAsEnabled) {
  const struct {
    std::uint32_t type;
    std::vector<std::byte> data;
    // The type alone decides: a REG_SZ without a single byte reads as on, while a REG_BINARY
    // holding a proper path reads as off.
    bool enabled;
  } cases[] = {
      {REG_NONE, {}, false},
      {REG_SZ, reg_text_data("/opt/talvexia/talvexia"), true},
      {REG_SZ, reg_text_data("C:\\Other Copy\\talvexia.exe"), true},
      {REG_SZ, reg_text_data(""), true},
      {REG_SZ, {}, true},
      {REG_EXPAND_SZ, reg_text_data("%LOCALAPPDATA%\\Talvexia\\talvexia.exe"), true},
      {REG_BINARY, reg_text_data("/opt/talvexia/talvexia"), false},
      {REG_DWORD, reg_dword_data(1), false},
      {REG_DWORD_BIG_ENDIAN, reg_dword_data(1), false},
      {REG_LINK, reg_text_data("/opt/talvexia/talvexia"), false},
      {REG_MULTI_SZ, reg_multi_text_data({"/opt/talvexia/talvexia"}), true},
      {REG_MULTI_SZ, reg_multi_text_data({}), true},
      {REG_RESOURCE_LIST, {}, false},
      {REG_FULL_RESOURCE_DESCRIPTOR, {}, false},
      {REG_RESOURCE_REQUIREMENTS_LIST, {}, false},
      {REG_QWORD, std::vector<std::byte>(8), false},
      {12, reg_text_data("/opt/talvexia/talvexia"), false},
      {257, reg_text_data("/opt/talvexia/talvexia"), false},  // 1 in its low byte
      {0xFFFFFFFF, {}, false},
  };
  for (const auto& c : cases) {
    // Replaces type and data together, so no round depends on the one before it. Type 257 is
    // 0x101: code that kept just the low byte would take it for REG_SZ.
    set_run_value(c.type, c.data);
    EXPECT_EQ(enabled(), c.enabled) << "type " << c.type << ", " << c.data.size() << " bytes";
  }
}

TEST_F(Autostart, ADwordReadsOffAndEnablingReplacesIt) {
  set_run_value(REG_DWORD, reg_dword_data(1));
  EXPECT_FALSE(enabled());
  // Enabling must change the type along with the data; text stored under the old REG_DWORD type
  // would go on reading as off.
  ASSERT_TRUE(enable_autostart(fs::path("/opt/talvexia/talvexia")).ok());
  const auto [status, value] = run_value();
  EXPECT_EQ(value.type, REG_SZ);
  EXPECT_EQ(value.data, reg_text_data("/opt/talvexia/talvexia"));
  EXPECT_TRUE(enabled());
}

TEST_F(Autostart, ValuesBeyondTheFirstBufferAreStillRead) {
  // 1,023 characters + NUL fill the first buffer exactly; the rest need more.
  for (const std::size_t characters : {1023u, 1024u, 1500u, 40000u}) {
    // The slash counts as one character, hence the minus one. 1,023 characters and the NUL make
    // 1,024 UTF-16 units or 2,048 bytes; one character more makes 2,050.
    set_run_value(REG_SZ, reg_text_data("/" + std::string(characters - 1, 'a')));
    EXPECT_TRUE(enabled()) << characters;
  }
  // The type comes from the read that fits, whatever the first one said.
  set_run_value(REG_BINARY, std::vector<std::byte>(5000));
  EXPECT_FALSE(enabled());
  // Two strings of 3,000 characters take over 12,000 bytes in UTF-16, so this type too is read
  // past the first buffer.
  set_run_value(REG_MULTI_SZ, reg_multi_text_data({std::string(3000, 'x'), std::string(3000, 'y')}));
  EXPECT_TRUE(enabled());
}

TEST_F(Autostart, AMissingRunKeyIsNeverCreated) {
  ASSERT_EQ(reg_delete_key(kRunKey), ERROR_SUCCESS);

  // A missing key is a plain "off" for the query but an error for both changes below.
  EXPECT_FALSE(enabled());
  const auto enable = enable_autostart(fs::path("/opt/talvexia/talvexia"));
  ASSERT_FALSE(enable.ok());
  EXPECT_EQ(enable.error(), kMissingRunKey);
  // Differs from a missing value, which disabling accepts: here the key itself cannot be opened.
  const auto disable = disable_autostart();
  ASSERT_FALSE(disable.ok());
  EXPECT_EQ(disable.error(), kMissingRunKey);

  RegKey key;
  // Opening it after all three calls shows that none of them made the key on the way.
  EXPECT_EQ(reg_open_key(kRunKey, KEY_READ, key), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(dirs_.autostart_entry(kValueName)));
}

TEST_F(Autostart, NoUserFolderReadsOffAndFailsToOpen) {
  // Both must go, since HOME is the usual fallback for the configuration folder when
  // XDG_CONFIG_HOME is unset.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(enabled());
  const auto enable = enable_autostart(fs::path("/opt/talvexia/talvexia"));
  ASSERT_FALSE(enable.ok());
  // Error 3, path not found, tells this case from the missing key, which gives error 2.
  EXPECT_EQ(enable.error(), "Failed to open registry key: The system cannot find the path specified. (os error 3)");
}

TEST_F(Autostart, NoExecutablePathLeavesTheValueAlone) {
  ASSERT_TRUE(enable_autostart(fs::path("/opt/earlier/talvexia")).ok());
  // A failed lookup of the executable is passed in place of a path; its text must come out behind
  // the prefix, and nothing may be written.
  const auto result = enable_autostart(fw::make_error("The system cannot find the file specified. (os error 2)"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Failed to get executable path: The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(run_value().second.data, reg_text_data("/opt/earlier/talvexia"));
}

TEST_F(Autostart, AFailedWriteReportsItAndKeepsTheEarlierValue) {
  ASSERT_TRUE(enable_autostart(fs::path("/opt/earlier/talvexia")).ok());
  const std::string expected =
      "Failed to set registry value: The file size exceeds the limit allowed and cannot be saved. (os error 223)";
  // A file size limit below the hive's size makes the registry's write fail.
  const int code = run_in_child([&] {
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns
    // an error that the registry can report.
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 64 bytes. An unprivileged process cannot raise a hard limit
    // again, so this is done in a child and later tests keep theirs.
    const rlimit limit{64, 64};
    // Exit code 2 marks a limit that could not be set, apart from 1 for a wrong result.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const auto result = enable_autostart(fs::path("/opt/later/talvexia"));
    return !result.ok() && result.error() == expected ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  // Read in the parent, from what the child left behind: the failed write must not have cut or
  // replaced the stored data.
  EXPECT_EQ(run_value().second.data, reg_text_data("/opt/earlier/talvexia"));
}

TEST_F(Autostart, TheKeyIsClosedOnEveryPath) {
  // The order matters, as each step works on the state left by the earlier ones: step 1 writes the
  // value that step 2 reads, and step 5 deletes the key that steps 6 to 8 then miss.
  const std::function<void()> paths[] = {
      [] { (void)is_autostart_enabled(); },                                 // value absent
      [] { (void)enable_autostart(fs::path("/opt/talvexia/talvexia")); },  // written
      [] { (void)is_autostart_enabled(); },                                 // value present
      [] { (void)enable_autostart(fw::make_error("no path")); },           // no executable path
      [] { (void)disable_autostart(); },                                    // deleted
      [] { (void)reg_delete_key(kRunKey); },
      [] { (void)is_autostart_enabled(); },                                 // no key
      [] { (void)enable_autostart(fs::path("/opt/talvexia/talvexia")); },
      [] { (void)disable_autostart(); },
  };
  const std::size_t before = open_descriptor_count();
  for (std::size_t i = 0; i < std::size(paths); ++i) {
    paths[i]();
    // Checked after each step, so the first failing number names the path that left a descriptor
    // open.
    EXPECT_EQ(open_descriptor_count(), before) << "step " << i;
  }
}

TEST_F(Autostart, TheAutostartEntryComesAndGoesWithTheValue) {
  const fs::path entry = dirs_.autostart_entry(kValueName);
  // The space and the dollar sign need quoting in a desktop entry's command line; the path must
  // still come back as one argument.
  const std::string path = "/home/jo doe/Talvexia $beta/talvexia";
  ASSERT_TRUE(enable_autostart(fs::path(path)).ok());
  EXPECT_EQ(exec_arguments(entry), std::vector<std::string>{path});
  ASSERT_TRUE(disable_autostart().ok());
  EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
