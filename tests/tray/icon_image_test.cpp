// The embedded icons as rendered at build time: size and byte layout, the
// brand green square with transparent rounded corners, the white mark, and
// smoothed (not stair-stepped) edges in straight, not premultiplied, colour.
#include <gtest/gtest.h>

#include <cmath>

#include "icons/icon_images.h"

namespace {

struct Rgba {
  int r, g, b, a;
};

struct IconUnderTest {
  const char* name;
  std::uint32_t width, height;
  const std::uint8_t* data;
  std::size_t size;

  Rgba at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = data + (std::size_t{y} * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

std::vector<IconUnderTest> icons() {
  const fw::Icon& window = talvexia::default_window_icon_image();
  return {{"tray icon", 48, 48, talvexia::TRAY_ICON_IMAGE.data(), talvexia::TRAY_ICON_IMAGE.size()},
          {"window icon", window.width, window.height, window.rgba.data(), window.rgba.size()}};
}

constexpr Rgba kGreen{47, 141, 106, 255};

TEST(IconImages, HaveTheirSizeInRgbaBytes) {
  EXPECT_EQ(talvexia::TRAY_ICON_IMAGE.size(), 9216u);
  const fw::Icon& window = talvexia::default_window_icon_image();
  EXPECT_EQ(window.width, 32u);
  EXPECT_EQ(window.height, 32u);
  EXPECT_EQ(window.rgba.size(), 32u * 32u * 4u);
}

TEST(IconImages, AreAGreenSquareWithTransparentRoundedCorners) {
  for (const auto& icon : icons()) {
    SCOPED_TRACE(icon.name);
    const std::uint32_t w = icon.width, h = icon.height;
    for (auto [x, y] : {std::pair{0u, 0u}, {w - 1, 0u}, {0u, h - 1}, {w - 1, h - 1}}) {
      EXPECT_EQ(icon.at(x, y).a, 0) << "corner " << x << "," << y;
    }
    // The middle of each side is the square's plain fill.
    for (auto [x, y] : {std::pair{w / 2, 0u}, {w / 2, h - 1}, {0u, h / 2}, {w - 1, h / 2}}) {
      const Rgba p = icon.at(x, y);
      EXPECT_TRUE(p.r == kGreen.r && p.g == kGreen.g && p.b == kGreen.b && p.a == 255)
          << "side " << x << "," << y << " is " << p.r << "," << p.g << "," << p.b << "," << p.a;
    }
    // Transparency only in the four corners: the square fills the image.
    const std::uint32_t corner = w / 4;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        if (icon.at(x, y).a == 255) continue;
        const bool in_corner = std::min(x, w - 1 - x) < corner && std::min(y, h - 1 - y) < corner;
        EXPECT_TRUE(in_corner) << "see-through pixel " << x << "," << y << " outside the corners";
      }
    }
  }
}

TEST(IconImages, CarryAWhiteMarkWithSmoothedEdgesInStraightColour) {
  for (const auto& icon : icons()) {
    SCOPED_TRACE(icon.name);
    int white = 0, soft_corner = 0, blended = 0;
    for (std::uint32_t y = 0; y < icon.height; ++y) {
      for (std::uint32_t x = 0; x < icon.width; ++x) {
        const Rgba p = icon.at(x, y);
        if (p.a == 0) continue;
        // Every visible colour lies between the green and white: straight
        // colour, so faint edge pixels are no darker than the fill.
        const double t = (p.r - kGreen.r) / double(255 - kGreen.r);
        EXPECT_GE(t, -0.01) << x << "," << y;
        EXPECT_NEAR(p.g, kGreen.g + t * (255 - kGreen.g), 2.0) << x << "," << y;
        EXPECT_NEAR(p.b, kGreen.b + t * (255 - kGreen.b), 2.0) << x << "," << y;
        if (p.a < 255) {
          ++soft_corner;
        } else if (p.r == 255 && p.g == 255 && p.b == 255) {
          ++white;
        } else if (p.r != kGreen.r) {
          ++blended;
        }
      }
    }
    const int pixels = static_cast<int>(icon.width * icon.height);
    EXPECT_GT(white, pixels / 20) << "the mark is missing or not white";
    EXPECT_GT(soft_corner, 4) << "the corners are not smoothed";
    EXPECT_GT(blended, 4) << "the mark's edges are not smoothed";
  }
}

}  // namespace
