#include "autostart/autostart.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "framework/paths.h"
#include "platform/os_error.h"
#include "platform/registry.h"

namespace talvexia {
namespace {

constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The product display name.
constexpr std::string_view kValueName = "Talvexia";
constexpr std::size_t kFirstBufferSize = 2048;

// Opens the Run key; never creates it.
std::uint32_t open_run_key(std::uint32_t access, platform::RegKey& key) {
  return platform::reg_open_key(kRunKey, access, key);
}

fw::Error failure(std::string_view what, std::string_view error) {
  return fw::make_error(std::string(what) + std::string(error));
}

bool counts_as_enabled(std::uint32_t type) {
  if (type > platform::REG_QWORD) return false;
  switch (type) {
    case platform::REG_SZ:
    case platform::REG_EXPAND_SZ:
    case platform::REG_MULTI_SZ:
      return true;
    default:
      return false;
  }
}

}  // namespace

fw::Result<bool> is_autostart_enabled() {
  platform::RegKey key;
  if (open_run_key(platform::KEY_READ, key) != platform::ERROR_SUCCESS) return false;

  // The value is read whole: the buffer grows to the size the registry asks for.
  std::vector<std::byte> buffer(kFirstBufferSize);
  platform::RegValueInfo info;
  for (;;) {
    const auto status = platform::reg_query_value(key, kValueName, buffer, info);
    if (status == platform::ERROR_SUCCESS) break;
    if (status != platform::ERROR_MORE_DATA || info.size <= buffer.size()) return false;
    buffer.resize(info.size);
  }
  return counts_as_enabled(info.type);
}

fw::Result<void> enable_autostart() { return enable_autostart(fw::current_exe_path()); }

fw::Result<void> enable_autostart(const fw::Result<std::filesystem::path>& executable_path) {
  platform::RegKey key;
  if (auto status = open_run_key(platform::KEY_WRITE, key); status != platform::ERROR_SUCCESS) {
    return failure("Failed to open registry key: ", platform::os_error_text(status));
  }
  if (!executable_path) return failure("Failed to get executable path: ", executable_path.error());

  const auto data = platform::reg_text_data(fw::path_to_text(executable_path.value()));
  if (auto status = platform::reg_set_value(key, kValueName, platform::REG_SZ, data);
      status != platform::ERROR_SUCCESS) {
    return failure("Failed to set registry value: ", platform::os_error_text(status));
  }
  return {};
}

fw::Result<void> disable_autostart() {
  platform::RegKey key;
  if (auto status = open_run_key(platform::KEY_WRITE, key); status != platform::ERROR_SUCCESS) {
    return failure("Failed to open registry key: ", platform::os_error_text(status));
  }
  // An absent value, or a delete the registry refuses, still ends in success.
  (void)platform::reg_delete_value(key, kValueName);
  return {};
}

}  // namespace talvexia
