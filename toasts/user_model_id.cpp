/*
 * Picks the ID a toast is shown under and registers the application's own ID. The views returned
 * refer to constants, so callers may keep them.
 */
#include "toasts/user_model_id.h"

#include <string>

#include "framework/paths.h"
#include "platform/os_error.h"
#include "platform/registry.h"
#include "platform/toast.h"

namespace talvexia {

std::string_view choose_user_model_id(const fw::Result<std::filesystem::path>& executable) {
  if (!executable) return kApplicationId;
  // C:\work\target\debug\app.exe gives PowerShell's ID, while target\release gives the
  // application's.
  std::string text = fw::path_to_text(executable.value());
  if (text.find("target\\debug") != std::string::npos ||
      text.find("target/debug") != std::string::npos) {
    return kPowerShellId;
  }
  return kApplicationId;
}

void register_user_model_id() {
  std::string key_path(platform::kAppUserModelIdKeyPrefix);
  key_path += kApplicationId;
  platform::RegKey key;
  if (platform::reg_create_key(key_path, platform::KEY_ALL_ACCESS, key) != platform::ERROR_SUCCESS)
    return;
  std::vector<std::byte> display_name = platform::reg_text_data(kProductName);
  // The old icon value is removed only after the name was written; if that write fails, the icon
  // stays as it was.
  if (platform::reg_set_value(key, "DisplayName", platform::REG_SZ, display_name) ==
      platform::ERROR_SUCCESS) {
    // No icon is registered; an absent value is no error.
    (void)platform::reg_delete_value(key, "IconUri");
  }
  key.close();
}

}  // namespace talvexia
