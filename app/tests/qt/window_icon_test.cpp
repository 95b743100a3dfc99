/*
 * Checks that load_window_icon gives a QIcon with one pixmap for each configured size, each drawn
 * from the logo, and that a size with no rendered resource fails the whole load with that
 * resource's path in the error.
 */
#include "qt/window_icon.hpp"

#include <gtest/gtest.h>

#include <array>

namespace varlo::qt {
namespace {

TEST(WindowIcon, CarriesEveryConfiguredSizeRenderedFromTheLogo) {
  const auto& configured = config::default_window_icon();
  auto icon = load_window_icon(configured);
  ASSERT_TRUE(icon) << icon.error();
  const QList<QSize> sizes = icon->availableSizes();
  ASSERT_EQ(sizes.size(), static_cast<qsizetype>(configured.sizes.size()));
  for (std::uint32_t size : configured.sizes) {
    const int side = static_cast<int>(size);
    EXPECT_TRUE(sizes.contains(QSize(side, side))) << size;
    // The tile's blue fills the middle of the picture at every size.
    const QImage image = icon->pixmap(QSize(side, side)).toImage();
    // Samples at x = side/2, y = side/8, for example (16, 4) at size 32, and compares the colour's
    // #rrggbb name.
    EXPECT_EQ(image.pixelColor(side / 2, side / 8).name(), "#1677ff") << size;
  }
}

TEST(WindowIcon, ASizeThatWasNotRenderedIsAnError) {
  // 32 loads but 17 has no resource, so the error names the 17 file.
  constexpr std::array<std::uint32_t, 2> SIZES{32, 17};
  auto icon = load_window_icon(config::WindowIconSet{SIZES});
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error(), "could not decode :/icon/17.png");
}

}  // namespace
}  // namespace varlo::qt
