#include "theme/recolor.h"

#include <gtest/gtest.h>

#include "theme/colors.h"

namespace corvalt {
namespace {

class RecolorTest : public ::testing::Test {
 protected:
  // The palette is process-wide: every test leaves it at the default.
  void TearDown() override { _recolor_theme(DEFAULT_ACCENT); }
};

TEST_F(RecolorTest, DefaultAccentGivesTheReferenceValuesInLowerCase) {
  _recolor_theme("#e0ae5f");
  const Palette& p = palette();
  EXPECT_EQ(p.BG, "#232d17");
  EXPECT_EQ(p.BG_MID, "#3a4a29");
  EXPECT_EQ(p.BLOB_GOLD, "#c79a4b");
  EXPECT_EQ(p.CARD_FILL, "#515f40");
  EXPECT_EQ(p.BORDER, "#747e63");
  EXPECT_EQ(p.BORDER_STRONG, "#96a184");
  EXPECT_EQ(p.SUBTLE, "#8b927a");
  EXPECT_EQ(p.TINT_TOP, "#8fa671");
  EXPECT_EQ(p.TINT_BOTTOM, "#d9c6a0");
  EXPECT_EQ(p.ENTRY_FILL, "#343d28");
  EXPECT_EQ(_glass_colors("#e0ae5f"),
            std::make_pair(std::string("#988650"), std::string("#c39e59")));
  EXPECT_EQ(_darken("#e0ae5f"), "#ae874a");
}

TEST_F(RecolorTest, BlueAccentTurnsEveryRotatingRole) {
  EXPECT_NEAR(_hue_of("#1f6aa5") - _hue_of("#e0ae5f"), 0.47132, 1e-5);
  _recolor_theme("#1f6aa5");
  const Palette& p = palette();
  EXPECT_EQ(p.BG, "#1d172d");
  EXPECT_EQ(p.BG_MID, "#33294a");
  EXPECT_EQ(p.BLOB_GOLD, "#4b8dc7");
  EXPECT_EQ(p.CARD_FILL, "#49405f");
  EXPECT_EQ(p.BORDER, "#68637e");
  EXPECT_EQ(p.BORDER_STRONG, "#8a84a1");
  EXPECT_EQ(p.SUBTLE, "#7d7a92");
  EXPECT_EQ(p.TINT_TOP, "#7f71a6");
  EXPECT_EQ(p.TINT_BOTTOM, "#a0bdd9");
  EXPECT_EQ(p.ENTRY_FILL, "#2d283d");
  EXPECT_EQ(_glass_colors("#1f6aa5"),
            std::make_pair(std::string("#345582"), std::string("#276297")));
  EXPECT_EQ(_darken("#1f6aa5"), "#185280");
}

TEST(Harmonize, LimitsSaturationAndLightnessAndKeepsTheHue) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"#808080", "#996767"},  // grey has hue 0: a muted red
      {"#FFC107", "#daae2c"}, {"#9C27B0", "#9c27b0"}, {"#2196F3", "#3893dc"},
      {"#FF5722", "#de6843"}, {"#e0ae5f", "#e0ae5f"},
  };
  for (const auto& c : cases) EXPECT_EQ(_harmonize_accent(c.in), c.out) << c.in;
}

TEST(RotateHue, WrapsBothWays) {
  EXPECT_EQ(_rotate_hue("#ff0000", 1.0 / 3.0), "#00ff00");
  EXPECT_EQ(_rotate_hue("#ff0000", -1.0 / 3.0), "#0000ff");
  EXPECT_EQ(_rotate_hue("#808080", 0.25), "#808080");
  EXPECT_NEAR(_hue_of("#e0ae5f"), 0.10207, 1e-5);
}

}  // namespace
}  // namespace corvalt
