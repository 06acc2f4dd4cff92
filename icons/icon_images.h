// The application's raster icons, rendered at build time from the mark in
// icons/talvexia-mark.svg: the tray icon and the default window icon, both
// as straight (not premultiplied) RGBA rows from the top down.
#pragma once

#include <array>
#include <cstdint>

#include "framework/context.h"

namespace talvexia {

inline constexpr std::uint32_t kTrayIconSize = 48;
inline constexpr std::size_t kTrayIconBytes = kTrayIconSize * kTrayIconSize * 4;

// 48 x 48 pixels, 4 bytes each: red, green, blue, alpha.
extern const std::array<std::uint8_t, kTrayIconBytes> TRAY_ICON_IMAGE;

// 32 x 32 pixels, for windows that have no icon of their own.
const fw::Icon& default_window_icon_image();

}  // namespace talvexia
