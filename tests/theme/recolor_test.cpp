#include "theme/recolor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "theme/colors.h"

namespace corvalt {
namespace {

// The ten rotating roles in table order.
std::vector<std::string> rotating_roles() {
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
  recolor_theme("#e0ae5f");
  EXPECT_EQ(rotating_roles(),
            (std::vector<std::string>{"#232d17", "#3a4a29", "#c79a4b", "#515f40", "#747e63",
                                      "#96a184", "#8b927a", "#8fa671", "#d9c6a0", "#343d28"}));
  EXPECT_EQ(glass_colors("#e0ae5f"),
            std::make_pair(std::string("#988650"), std::string("#c39e59")));
  EXPECT_EQ(darken("#e0ae5f"), "#ae874a");
}

TEST_F(RecolorTest, BlueAccentTurnsEveryRotatingRole) {
  EXPECT_NEAR(hue_of("#1f6aa5") - hue_of("#e0ae5f"), 0.47132, 1e-5);
  recolor_theme("#1f6aa5");
  EXPECT_EQ(rotating_roles(),
            (std::vector<std::string>{"#1d172d", "#33294a", "#4b8dc7", "#49405f", "#68637e",
                                      "#8a84a1", "#7d7a92", "#7f71a6", "#a0bdd9", "#2d283d"}));
  EXPECT_EQ(glass_colors("#1f6aa5"),
            std::make_pair(std::string("#345582"), std::string("#276297")));
  EXPECT_EQ(darken("#1f6aa5"), "#185280");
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
  for (const auto& c : cases) EXPECT_EQ(harmonize_accent(c.in), c.out) << c.in;
}

TEST(RotateHue, WrapsBothWays) {
  EXPECT_EQ(rotate_hue("#ff0000", 1.0 / 3.0), "#00ff00");
  EXPECT_EQ(rotate_hue("#ff0000", -1.0 / 3.0), "#0000ff");
  EXPECT_EQ(rotate_hue("#808080", 0.25), "#808080");
  EXPECT_NEAR(hue_of("#e0ae5f"), 0.10207, 1e-5);
}

}  // namespace
}  // namespace corvalt
