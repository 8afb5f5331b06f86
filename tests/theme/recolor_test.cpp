#include "theme/recolor.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/rgb_text.h"
#include "theme/colors.h"

namespace corvalt {
namespace {

// The ten rotating roles in table order.
std::vector<Rgb> rotating_roles() {
  const Palette& p = palette();
  return {p.bg,     p.bg_mid,   p.blob_gold,   p.card_fill, p.border, p.border_strong,
          p.subtle, p.tint_top, p.tint_bottom, p.entry_fill};
}

class RecolorTest : public ::testing::Test {
 protected:
  // The palette is process-wide: every test leaves it at the default.
  void TearDown() override { recolor_theme(DEFAULT_ACCENT); }
};

TEST_F(RecolorTest, DefaultAccentGivesTheReferenceValuesInLowerCase) {
  recolor_theme("#e0ae5f"_rgb);
  EXPECT_EQ(rotating_roles(),
            (std::vector<Rgb>{"#232d17"_rgb, "#3a4a29"_rgb, "#c79a4b"_rgb, "#515f40"_rgb,
                              "#747e63"_rgb, "#96a184"_rgb, "#8b927a"_rgb, "#8fa671"_rgb,
                              "#d9c6a0"_rgb, "#343d28"_rgb}));
  EXPECT_EQ(glass_colors("#e0ae5f"_rgb), std::make_pair("#988650"_rgb, "#c39e59"_rgb));
  EXPECT_EQ(darken("#e0ae5f"_rgb), "#ae874a"_rgb);
}

TEST_F(RecolorTest, BlueAccentTurnsEveryRotatingRole) {
  EXPECT_NEAR(hue_of("#1f6aa5"_rgb) - hue_of("#e0ae5f"_rgb), 0.47132, 1e-5);
  recolor_theme("#1f6aa5"_rgb);
  EXPECT_EQ(rotating_roles(),
            (std::vector<Rgb>{"#1d172d"_rgb, "#33294a"_rgb, "#4b8dc7"_rgb, "#49405f"_rgb,
                              "#68637e"_rgb, "#8a84a1"_rgb, "#7d7a92"_rgb, "#7f71a6"_rgb,
                              "#a0bdd9"_rgb, "#2d283d"_rgb}));
  EXPECT_EQ(glass_colors("#1f6aa5"_rgb), std::make_pair("#345582"_rgb, "#276297"_rgb));
  EXPECT_EQ(darken("#1f6aa5"_rgb), "#185280"_rgb);
}

TEST(Harmonize, LimitsSaturationAndLightnessAndKeepsTheHue) {
  const struct {
    Rgb in;
    Rgb out;
  } cases[] = {
      {"#808080"_rgb, "#996767"_rgb},  // grey has hue 0: a muted red
      {"#FFC107"_rgb, "#daae2c"_rgb}, {"#9C27B0"_rgb, "#9c27b0"_rgb},
      {"#2196F3"_rgb, "#3893dc"_rgb}, {"#FF5722"_rgb, "#de6843"_rgb},
      {"#e0ae5f"_rgb, "#e0ae5f"_rgb},
  };
  for (const auto& c : cases) EXPECT_EQ(harmonize_accent(c.in), c.out) << format_color(c.in);
}

TEST(RotateHue, WrapsBothWays) {
  EXPECT_EQ(rotate_hue("#ff0000"_rgb, 1.0 / 3.0), "#00ff00"_rgb);
  EXPECT_EQ(rotate_hue("#ff0000"_rgb, -1.0 / 3.0), "#0000ff"_rgb);
  EXPECT_EQ(rotate_hue("#808080"_rgb, 0.25), "#808080"_rgb);
  EXPECT_NEAR(hue_of("#e0ae5f"_rgb), 0.10207, 1e-5);
}

}  // namespace
}  // namespace corvalt
