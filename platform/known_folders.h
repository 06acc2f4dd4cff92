// Known folders of the current user: the stand-in for SHGetKnownFolderPath.
// Only the local application data folder (FOLDERID_LocalAppData) is needed;
// the folder is named, not created or checked.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace platform {

// The user's local application data folder. Fails with the Win32 text of
// ERROR_PATH_NOT_FOUND when the environment names none.
fw::Result<std::filesystem::path> local_app_data_folder();

}  // namespace platform
