// Keys of the registry stand-in: the standard keys of a new user, opening
// versus creating, names without regard to letter case, malformed paths,
// access rights, deleted keys and closed handles.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "registry/temp_user_dirs.h"

namespace {

using namespace platform;
using namespace registry_test;

// Each test runs in its own fixture object, so dirs_ sets up the throw-away home before the body
// and the keys one test makes are not there for the next.
class RegistryKeys : public ::testing::Test {
 protected:
  TempUserDirs dirs_;
};

TEST_F(RegistryKeys, NewUserHasTheStandardKeys) {
  for (const char* subkey : {kRunKey, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "Software\\Classes",
                             "Software\\Policies", "Control Panel", "Environment", ""}) {
    // A fresh RegKey for each name, so is_open() cannot be true because of an earlier pass.
    RegKey key;
    EXPECT_EQ(reg_open_key(subkey, KEY_READ, key), ERROR_SUCCESS) << subkey;
    EXPECT_TRUE(key.is_open()) << subkey;
  }
}

TEST_F(RegistryKeys, OpenNeverCreatesButCreateDoes) {
  RegKey key;
  EXPECT_EQ(reg_open_key("Software\\Talvexia\\Settings", KEY_READ, key), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(key.is_open());
  // The failed open must not have made the parent on its way down either.
  EXPECT_EQ(reg_open_key("Software\\Talvexia", KEY_READ, key), ERROR_FILE_NOT_FOUND);

  std::uint32_t disposition = 0;
  ASSERT_EQ(reg_create_key("Software\\Talvexia\\Settings", KEY_READ | KEY_WRITE, key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // The key passed in is still open from the create above, and is simply reused. The disposition
  // must now change from REG_CREATED_NEW_KEY to REG_OPENED_EXISTING_KEY.
  ASSERT_EQ(reg_create_key("Software\\Talvexia\\Settings", KEY_ALL_ACCESS, key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // Nobody created this parent by name: creating Settings made the missing level above it.
  EXPECT_EQ(reg_open_key("Software\\Talvexia", KEY_READ, key), ERROR_SUCCESS);
}

TEST_F(RegistryKeys, NamesIgnoreLetterCase) {
  ASSERT_EQ(write_value("SOFTWARE\\Classes\\AppUserModelId\\ai.talvexia.windows", "DisplayName", REG_SZ,
                        reg_text_data("Talvexia")),
            ERROR_SUCCESS);
  // Both the path and the value name differ in case from what was written, so the two lookups are
  // tested in one read.
  const auto [status, value] = read_value("software\\CLASSES\\appusermodelid\\AI.TALVEXIA.WINDOWS", "displayname");
  EXPECT_EQ(status, ERROR_SUCCESS);
  EXPECT_EQ(value.data, reg_text_data("Talvexia"));

  // Beyond ASCII too: the same key, not a second one.
  std::uint32_t disposition = 0;
  RegKey key;
  ASSERT_EQ(reg_create_key("Software\\Ärger", KEY_WRITE, key, &disposition), ERROR_SUCCESS);
  ASSERT_EQ(reg_create_key("SOFTWARE\\ÄRGER", KEY_WRITE, key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
}

TEST_F(RegistryKeys, MalformedPathsAreRefused) {
  // One trailing backslash is accepted, while two, a leading one or a doubled one in the middle
  // give ERROR_BAD_PATHNAME. Bytes that are not UTF-8 and an embedded NUL give
  // ERROR_INVALID_PARAMETER instead. The explicit length 16 (8 + 1 + 7) carries the NUL into the
  // string; without it the text would end after "Software" and be a valid path.
  const struct {
    std::string subkey;
    std::uint32_t expected;
  } cases[] = {
      {"\\Software", ERROR_BAD_PATHNAME},
      {"Software\\\\Classes", ERROR_BAD_PATHNAME},
      {"Software\\Classes\\\\", ERROR_BAD_PATHNAME},
      {"Software\\\xff\xfe", ERROR_INVALID_PARAMETER},
      {std::string("Software\0Classes", 16), ERROR_INVALID_PARAMETER},
      {"Software\\Classes\\", ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    RegKey key;
    EXPECT_EQ(reg_create_key(c.subkey, KEY_READ, key), c.expected) << c.subkey;
    // The handle has to agree with the status: open after success, still closed after a refusal.
    EXPECT_EQ(key.is_open(), c.expected == ERROR_SUCCESS) << c.subkey;
  }
}

TEST_F(RegistryKeys, NestingStopsAtTheDepthThatStillReadsBack) {
  std::string deepest;
  // The first level adds "k" and the other 511 add "\k", which gives 512 nested keys in a path of
  // 1023 characters.
  for (int level = 0; level < 512; ++level) deepest += (level ? "\\k" : "k");
  RegKey key;
  ASSERT_EQ(reg_create_key(deepest, KEY_WRITE, key), ERROR_SUCCESS);
  ASSERT_EQ(reg_set_value(key, "leaf", REG_DWORD, reg_dword_data(7)), ERROR_SUCCESS);
  // Level 513 is refused at creation, so a tree too deep to be read back is never stored.
  EXPECT_EQ(reg_create_key(deepest + "\\k", KEY_WRITE, key), ERROR_INVALID_PARAMETER);

  // read_value opens the deepest key again by its path, so the value is not merely remembered by
  // the handle above.
  const auto [status, value] = read_value(deepest, "leaf");
  EXPECT_EQ(status, ERROR_SUCCESS);
  EXPECT_EQ(value.data, reg_dword_data(7));
  EXPECT_FALSE(std::filesystem::exists(dirs_.hive_folder() / "HKCU.json.damaged"));
}

TEST_F(RegistryKeys, AccessRightsGateEachOperation) {
  ASSERT_EQ(write_value("Software\\Talvexia", "v", REG_DWORD, reg_dword_data(1)), ERROR_SUCCESS);
  // Each row holds the rights asked for, then the status expected from querying, setting and
  // deleting. Write access does not include reading: a KEY_WRITE handle is denied the query.
  const struct {
    std::uint32_t access;
    std::uint32_t query, set, remove;
  } cases[] = {
      {KEY_READ, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {KEY_WRITE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_SUCCESS},
      {KEY_QUERY_VALUE, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {KEY_SET_VALUE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_SUCCESS},
      {KEY_READ | KEY_WRITE, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS},
      {KEY_ALL_ACCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    RegKey key;
    // Opening succeeds for every row; the rights are held against the handle only when an
    // operation is tried.
    ASSERT_EQ(reg_open_key("Software\\Talvexia", c.access, key), ERROR_SUCCESS);
    // 16 bytes are ample for a 4-byte REG_DWORD, so ERROR_MORE_DATA cannot hide the access result.
    std::vector<std::byte> buffer(16);
    RegValueInfo info;
    EXPECT_EQ(reg_query_value(key, "v", buffer, info), c.query) << std::hex << c.access;
    EXPECT_EQ(reg_set_value(key, "v", REG_DWORD, reg_dword_data(2)), c.set) << std::hex << c.access;
    // Deletion comes last because the query and the set need the value to be there.
    EXPECT_EQ(reg_delete_value(key, "v"), c.remove) << std::hex << c.access;
    // Put the value back for the next row whatever this row did.
    ASSERT_EQ(write_value("Software\\Talvexia", "v", REG_DWORD, reg_dword_data(1)), ERROR_SUCCESS);
  }
}

TEST_F(RegistryKeys, DeletingKeys) {
  // This handle stays open while its key is deleted, for the checks at the end.
  RegKey child;
  ASSERT_EQ(reg_create_key("Software\\Talvexia\\Child", KEY_READ | KEY_WRITE, child), ERROR_SUCCESS);

  // Must run while Child still exists, since the subkey is what causes the refusal.
  EXPECT_EQ(reg_delete_key("Software\\Talvexia"), ERROR_ACCESS_DENIED);  // it has a subkey
  EXPECT_EQ(reg_delete_key("Software\\Talvexia\\Child"), ERROR_SUCCESS);
  EXPECT_EQ(reg_delete_key("Software\\Talvexia\\Child"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg_delete_key(""), ERROR_ACCESS_DENIED);

  // A key still open on the deleted one answers that it is gone, and writing
  // through it does not bring it back.
  std::vector<std::byte> buffer(16);
  RegValueInfo info;
  // "v" was never written, so a living key would answer ERROR_FILE_NOT_FOUND; ERROR_KEY_DELETED
  // shows that the key itself is checked first.
  EXPECT_EQ(reg_query_value(child, "v", buffer, info), ERROR_KEY_DELETED);
  EXPECT_EQ(reg_set_value(child, "v", REG_DWORD, reg_dword_data(1)), ERROR_KEY_DELETED);
  EXPECT_EQ(reg_delete_value(child, "v"), ERROR_KEY_DELETED);
  RegKey reopened;
  EXPECT_EQ(reg_open_key("Software\\Talvexia\\Child", KEY_READ, reopened), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeys, ClosedKeysAreInvalidHandles) {
  RegKey never_opened;
  RegKey closed;
  // Opened with all rights, so the later refusals can only come from the handle being closed and
  // not from missing access.
  ASSERT_EQ(reg_open_key(kRunKey, KEY_ALL_ACCESS, closed), ERROR_SUCCESS);
  closed.close();
  EXPECT_FALSE(closed.is_open());
  for (RegKey* key : {&never_opened, &closed}) {
    std::vector<std::byte> buffer(16);
    RegValueInfo info;
    EXPECT_EQ(reg_query_value(*key, "v", buffer, info), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg_set_value(*key, "v", REG_DWORD, reg_dword_data(1)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg_delete_value(*key, "v"), ERROR_INVALID_HANDLE);
  }
}

TEST_F(RegistryKeys, OpenKeysHoldADescriptorUntilClosed) {
  // Counting opens a descriptor of its own on /proc/self/fd. It is part of every count, this one
  // included, so it cancels out in the comparisons.
  const std::size_t before = open_descriptor_count();
  {
    RegKey first, second;
    ASSERT_EQ(reg_open_key(kRunKey, KEY_READ, first), ERROR_SUCCESS);
    ASSERT_EQ(reg_create_key("Software\\Talvexia", KEY_WRITE, second), ERROR_SUCCESS);
    EXPECT_EQ(open_descriptor_count(), before + 2);
    // Moving hands the descriptor over without duplicating it, so the total stays at two.
    RegKey moved = std::move(first);
    EXPECT_EQ(open_descriptor_count(), before + 2);
    second.close();
    EXPECT_EQ(open_descriptor_count(), before + 1);
    // A failed open leaves nothing behind either.
    EXPECT_EQ(reg_open_key("Software\\Missing", KEY_READ, second), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(open_descriptor_count(), before + 1);
  }
  // Leaving the block destroyed moved, which held the last descriptor.
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST_F(RegistryKeys, HiveLivesInTheUsersConfigFolder) {
  ASSERT_EQ(write_value("Software\\Talvexia", "v", REG_DWORD, reg_dword_data(1)), ERROR_SUCCESS);
  struct stat info {};
  ASSERT_EQ(stat(dirs_.hive_file().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the owner alone may read and
  // write the hive, and below, enter its folder.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dirs_.hive_folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Without XDG_CONFIG_HOME (or with a relative one, which is invalid) the
  // hive is under $HOME/.config.
  for (const char* config_home : {static_cast<const char*>(nullptr), "relative/config"}) {
    if (config_home) {
      setenv("XDG_CONFIG_HOME", config_home, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    // "v" went into the hive under the earlier XDG_CONFIG_HOME, so not finding it shows that
    // another hive is in use.
    EXPECT_EQ(read_value("Software\\Talvexia", "v").first, ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(write_value("Software\\Talvexia", "w", REG_DWORD, reg_dword_data(2)), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(dirs_.home() / ".config/talvexia/registry/HKCU.json"));
    // Removed so that the second pass has to create the file again; a leftover from the first
    // would satisfy the exists check.
    std::filesystem::remove_all(dirs_.home() / ".config");
  }

  // XDG_CONFIG_HOME is still the relative path from the last pass, so without HOME there is no
  // place left for a hive.
  unsetenv("HOME");
  RegKey key;
  EXPECT_EQ(reg_open_key(kRunKey, KEY_READ, key), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(reg_delete_key("Software\\Talvexia"), ERROR_PATH_NOT_FOUND);
}

}  // namespace
