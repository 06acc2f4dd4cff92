// The current user's registry (HKEY_CURRENT_USER): keys opened or created with
// access rights, values of any type number kept as the bytes Windows stores,
// results as Win32 error codes (descriptions in platform/os_error.h). A RegKey
// is the open key's handle and closes it when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Access rights (REGSAM).
inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr std::uint32_t KEY_NOTIFY = 0x0010;
inline constexpr std::uint32_t KEY_CREATE_LINK = 0x0020;
inline constexpr std::uint32_t KEY_WOW64_64KEY = 0x0100;
inline constexpr std::uint32_t KEY_WOW64_32KEY = 0x0200;
inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WRITE = 0x20006;
inline constexpr std::uint32_t KEY_EXECUTE = 0x20019;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

// Value types. Any other number is stored and reported as given.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr std::uint32_t REG_LINK = 6;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_RESOURCE_LIST = 8;
inline constexpr std::uint32_t REG_FULL_RESOURCE_DESCRIPTOR = 9;
inline constexpr std::uint32_t REG_RESOURCE_REQUIREMENTS_LIST = 10;
inline constexpr std::uint32_t REG_QWORD = 11;

// What reg_create_key did.
inline constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

// An open registry key. Move-only; closing (close() or the destructor) is
// the only way it ends. One call at a time per key; separate keys may be
// used from separate threads and processes at once.
class RegKey {
 public:
  struct Impl;

  RegKey() noexcept;
  explicit RegKey(std::unique_ptr<Impl> impl) noexcept;
  RegKey(RegKey&&) noexcept;
  RegKey& operator=(RegKey&&) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey();

  bool is_open() const noexcept { return impl_ != nullptr; }
  void close() noexcept;
  Impl* impl() const noexcept { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

// `subkey` is a path under HKEY_CURRENT_USER with components separated by
// backslashes ("Software\\Classes"); names of keys and values are UTF-8 and
// compared without regard to letter case. The empty value name is the key's
// default value.

// RegOpenKeyExW: opens an existing key; never creates one. On failure `key`
// is left closed (ERROR_FILE_NOT_FOUND when the key does not exist).
[[nodiscard]] std::uint32_t reg_open_key(std::string_view subkey, std::uint32_t access, RegKey& key);

// RegCreateKeyExW (non-volatile): opens the key, creating it and any missing
// parent first. `disposition`, when given, receives REG_CREATED_NEW_KEY or
// REG_OPENED_EXISTING_KEY.
[[nodiscard]] std::uint32_t reg_create_key(std::string_view subkey, std::uint32_t access, RegKey& key,
                                           std::uint32_t* disposition = nullptr);

// RegSetValueExW: creates or replaces the value with `type` and `data` as
// given. Needs KEY_SET_VALUE.
[[nodiscard]] std::uint32_t reg_set_value(const RegKey& key, std::string_view name, std::uint32_t type,
                                          std::span<const std::byte> data);

struct RegValueInfo {
  std::uint32_t type = REG_NONE;
  std::uint32_t size = 0;  // bytes of data
};

// RegQueryValueExW: fills `info` with the value's type and size and copies its
// data into `buffer` when it fits. When it does not, the answer is
// ERROR_MORE_DATA with `info` filled in (size = the buffer size needed) and
// `buffer` untouched. Needs KEY_QUERY_VALUE.
[[nodiscard]] std::uint32_t reg_query_value(const RegKey& key, std::string_view name,
                                            std::span<std::byte> buffer, RegValueInfo& info);

// RegDeleteValueW. ERROR_FILE_NOT_FOUND when there is no such value. Needs
// KEY_SET_VALUE.
[[nodiscard]] std::uint32_t reg_delete_value(const RegKey& key, std::string_view name);

// RegDeleteKeyW: deletes a key that has no subkeys (ERROR_ACCESS_DENIED when
// it has some). Keys still open on it then answer ERROR_KEY_DELETED.
[[nodiscard]] std::uint32_t reg_delete_key(std::string_view subkey);

// Data in the layouts Windows stores.

// REG_SZ / REG_EXPAND_SZ data: the text as UTF-16LE with its terminating NUL.
std::vector<std::byte> reg_text_data(std::string_view utf8);

// REG_MULTI_SZ data: each text as UTF-16LE with its NUL, then one more NUL.
std::vector<std::byte> reg_multi_text_data(const std::vector<std::string>& texts);

// REG_DWORD data: four bytes, little-endian.
std::vector<std::byte> reg_dword_data(std::uint32_t number);

// The text held by REG_SZ-style data: UTF-16LE up to the first NUL or the end
// (an odd last byte is ignored), as UTF-8.
std::string reg_text_from_data(std::span<const std::byte> data);

}  // namespace platform
