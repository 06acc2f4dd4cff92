// Ids shared by the tray icon's creator and the commands that find it.
#pragma once

namespace talvexia {
inline constexpr const char* kMainTrayId = "main-tray";
inline constexpr const char* kShowMenuItemId = "show";
inline constexpr const char* kQuitMenuItemId = "quit";
inline constexpr const char* kMainWindowLabel = "main";
}  // namespace talvexia
