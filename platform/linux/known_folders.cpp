// The local application data folder is the XDG data home.
#include "platform/known_folders.h"

#include "platform/os_error.h"
#include "platform/xdg_folders.h"

namespace platform {

fw::Result<std::filesystem::path> local_app_data_folder() {
  if (auto data_home = xdg_folder(XdgFolder::data)) return *data_home;
  return fw::make_error(os_error_text(ERROR_PATH_NOT_FOUND));
}

}  // namespace platform
