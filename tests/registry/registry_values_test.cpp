// Values of the registry stand-in: every type number kept with its exact
// bytes, the Windows byte layouts of texts and numbers, ERROR_MORE_DATA with
// the size needed, missing and default values.
#include <gtest/gtest.h>

#include <algorithm>

#include "registry/temp_user_dirs.h"

namespace {

using namespace platform;
using namespace registry_test;

constexpr const char* kKey = "Software\\Talvexia\\Values";

std::vector<std::byte> bytes(std::initializer_list<unsigned> list) {
  std::vector<std::byte> out;
  for (unsigned b : list) out.push_back(static_cast<std::byte>(b));
  return out;
}

class RegistryValues : public ::testing::Test {
 protected:
  TempUserDirs dirs_;
};

TEST_F(RegistryValues, EveryTypeNumberKeepsItsExactBytes) {
  const struct {
    std::uint32_t type;
    std::vector<std::byte> data;
  } cases[] = {
      {REG_NONE, {}},
      {REG_SZ, reg_text_data("C:\\Program Files\\Talvexia\\talvexia.exe")},
      {REG_EXPAND_SZ, reg_text_data("%LOCALAPPDATA%\\Talvexia")},
      {REG_BINARY, bytes({0x00, 0xff, 0x00, 0x7f, 0x80})},
      {REG_DWORD, reg_dword_data(0xDEADBEEF)},
      {REG_DWORD_BIG_ENDIAN, bytes({0xde, 0xad, 0xbe, 0xef})},
      {REG_LINK, reg_text_data("\\Registry\\Machine\\Software")},
      {REG_MULTI_SZ, reg_multi_text_data({"one", "", "three"})},
      {REG_RESOURCE_LIST, bytes({1, 2, 3})},
      {REG_FULL_RESOURCE_DESCRIPTOR, bytes({4, 5})},
      {REG_RESOURCE_REQUIREMENTS_LIST, bytes({6})},
      {REG_QWORD, bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {12, bytes({9})},
      {0x7FFFFFFF, {}},
      {0xFFFFFFFF, bytes({0, 0, 0})},
  };
  for (const auto& c : cases) {
    const std::string name = "type " + std::to_string(c.type);
    ASSERT_EQ(write_value(kKey, name, c.type, c.data), ERROR_SUCCESS) << name;
  }
  // Read back afterwards, each through a fresh key: nothing was overwritten.
  for (const auto& c : cases) {
    const std::string name = "type " + std::to_string(c.type);
    const auto [status, value] = read_value(kKey, name);
    EXPECT_EQ(status, ERROR_SUCCESS) << name;
    EXPECT_EQ(value.type, c.type) << name;
    EXPECT_EQ(value.data, c.data) << name;
  }
}

TEST_F(RegistryValues, ReplacingAValueChangesTypeAndDataUnderOneName) {
  ASSERT_EQ(write_value(kKey, "Talvexia", REG_DWORD, reg_dword_data(1)), ERROR_SUCCESS);
  ASSERT_EQ(write_value(kKey, "TALVEXIA", REG_SZ, reg_text_data("/opt/talvexia")), ERROR_SUCCESS);
  const auto [status, value] = read_value(kKey, "talvexia");
  EXPECT_EQ(status, ERROR_SUCCESS);
  EXPECT_EQ(value.type, REG_SZ);
  EXPECT_EQ(value.data, reg_text_data("/opt/talvexia"));

  RegKey key;
  ASSERT_EQ(reg_open_key(kKey, KEY_WRITE, key), ERROR_SUCCESS);
  EXPECT_EQ(reg_delete_value(key, "Talvexia"), ERROR_SUCCESS);
  EXPECT_EQ(reg_delete_value(key, "Talvexia"), ERROR_FILE_NOT_FOUND);  // there was only one
}

TEST_F(RegistryValues, TextLayoutIsUtf16LittleEndianWithItsNul) {
  // "Talvexia": 8 characters + NUL = 18 bytes.
  EXPECT_EQ(reg_text_data("Talvexia"), bytes({'T', 0, 'a', 0, 'l', 0, 'v', 0, 'e', 0, 'x', 0, 'i', 0, 'a', 0, 0, 0}));
  EXPECT_EQ(reg_text_data(""), bytes({0, 0}));
  // Beyond the BMP: a surrogate pair, low unit first in each.
  EXPECT_EQ(reg_text_data("\xC3\xAB\xF0\x9F\x9A\x80"), bytes({0xeb, 0x00, 0x3d, 0xd8, 0x80, 0xde, 0, 0}));
  // Malformed UTF-8 becomes U+FFFD, one per broken sequence.
  EXPECT_EQ(reg_text_data("a\xff" "b\xE2\x82"), bytes({'a', 0, 0xfd, 0xff, 'b', 0, 0xfd, 0xff, 0, 0}));
  EXPECT_EQ(reg_multi_text_data({"a", "bc"}), bytes({'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}));
  EXPECT_EQ(reg_dword_data(0x01020304), bytes({4, 3, 2, 1}));

  // Back to text: up to the first NUL; an odd last byte and unpaired
  // surrogates do not break it.
  EXPECT_EQ(reg_text_from_data(reg_text_data("/opt/Zoë/talvexia")), "/opt/Zoë/talvexia");
  EXPECT_EQ(reg_text_from_data(bytes({'a', 0, 0, 0, 'b', 0})), "a");
  EXPECT_EQ(reg_text_from_data(bytes({'a', 0, 'b'})), "a");
  EXPECT_EQ(reg_text_from_data(bytes({0x3d, 0xd8, 'x', 0})), "\xEF\xBF\xBDx");
}

TEST_F(RegistryValues, TooSmallBufferGetsMoreDataAndTheSizeNeeded) {
  std::vector<std::byte> long_data(3000);
  for (std::size_t i = 0; i < long_data.size(); ++i) long_data[i] = static_cast<std::byte>(i * 7);
  ASSERT_EQ(write_value(kKey, "long", REG_BINARY, long_data), ERROR_SUCCESS);
  ASSERT_EQ(write_value(kKey, "empty", REG_SZ, {}), ERROR_SUCCESS);

  RegKey key;
  ASSERT_EQ(reg_open_key(kKey, KEY_QUERY_VALUE, key), ERROR_SUCCESS);
  std::vector<std::byte> buffer(2048, std::byte{0xAA});
  RegValueInfo info;
  EXPECT_EQ(reg_query_value(key, "long", buffer, info), ERROR_MORE_DATA);
  EXPECT_EQ(info.size, 3000u);
  EXPECT_EQ(info.type, REG_BINARY);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::byte b) { return b == std::byte{0xAA}; }));

  buffer.resize(2999);
  EXPECT_EQ(reg_query_value(key, "long", buffer, info), ERROR_MORE_DATA);
  buffer.resize(3000);
  info = {};
  EXPECT_EQ(reg_query_value(key, "long", buffer, info), ERROR_SUCCESS);
  EXPECT_EQ(info.size, 3000u);
  EXPECT_EQ(buffer, long_data);

  // An empty buffer asks for the size alone; an empty value fits in it.
  info = {};
  EXPECT_EQ(reg_query_value(key, "long", {}, info), ERROR_MORE_DATA);
  EXPECT_EQ(info.size, 3000u);
  info = {REG_NONE, 99};
  EXPECT_EQ(reg_query_value(key, "empty", {}, info), ERROR_SUCCESS);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(info.type, REG_SZ);
}

TEST_F(RegistryValues, MissingAndDefaultValues) {
  RegKey key;
  ASSERT_EQ(reg_create_key(kKey, KEY_READ | KEY_WRITE, key), ERROR_SUCCESS);
  std::vector<std::byte> buffer(64);
  RegValueInfo info;
  EXPECT_EQ(reg_query_value(key, "absent", buffer, info), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg_query_value(key, "", buffer, info), ERROR_FILE_NOT_FOUND);  // no default value yet

  // The default value ("") is a value like the others, apart from "URL Protocol".
  ASSERT_EQ(reg_set_value(key, "", REG_SZ, reg_text_data("URL:ai.talvexia.windows protocol")), ERROR_SUCCESS);
  ASSERT_EQ(reg_set_value(key, "URL Protocol", REG_SZ, reg_text_data("")), ERROR_SUCCESS);
  EXPECT_EQ(read_value(kKey, "").second.data, reg_text_data("URL:ai.talvexia.windows protocol"));
  EXPECT_EQ(read_value(kKey, "URL Protocol").second.data, reg_text_data(""));

  EXPECT_EQ(reg_set_value(key, std::string("a\0b", 3), REG_SZ, {}), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg_set_value(key, "\xc0\xaf", REG_SZ, {}), ERROR_INVALID_PARAMETER);
}

}  // namespace
