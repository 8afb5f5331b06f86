#include "theme/colors.h"

#include <gtest/gtest.h>

#include "support/rgb_text.h"
#include "theme/color_text.h"

namespace corvalt {
namespace {

TEST(Colors, ParseAndFormat) {
  EXPECT_EQ(parse_color("#A0b1C2"), (Rgb{160, 177, 194}));
  EXPECT_EQ(parse_color("a0b1c2"), (Rgb{160, 177, 194}));
  for (const char* bad : {"", "#", "#abc", "#abcdefa", "#gg0000", "##00000", "12345"})
    EXPECT_FALSE(parse_color(bad).has_value()) << bad;

  EXPECT_TRUE(is_color_string("#00ff00"));
  EXPECT_FALSE(is_color_string("00ff00"));
  EXPECT_FALSE(is_color_string("#00ff0"));

  EXPECT_EQ(format_color({255, 0, 16}), "#ff0010");
  EXPECT_EQ(format_color(Rgb::hex(0xABCDEF)), "#abcdef");
  EXPECT_EQ(Rgb::hex(0x0a1464), (Rgb{10, 20, 100}));
  EXPECT_EQ(Rgb::clamped(300, -4, 171), (Rgb{255, 0, 171}));
}

TEST(Colors, BlendRoundsHalfToEven) {
  struct Case {
    Rgb base;
    Rgb tint;
    double amount;
    Rgb want;
  };
  const Case cases[] = {
      {"#000000"_rgb, "#010101"_rgb, 0.5, "#000000"_rgb},  // 0.5 -> 0
      {"#010101"_rgb, "#020202"_rgb, 0.5, "#020202"_rgb},  // 1.5 -> 2
      {"#020202"_rgb, "#030303"_rgb, 0.5, "#020202"_rgb},  // 2.5 -> 2
      {"#000000"_rgb, "#ffffff"_rgb, 0.0, "#000000"_rgb},
      {"#000000"_rgb, "#ffffff"_rgb, 1.0, "#ffffff"_rgb},
      {"#ffffff"_rgb, "#000000"_rgb, 0.25, "#bfbfbf"_rgb},  // 191.25
      {"#102030"_rgb, "#302010"_rgb, 0.5, "#202020"_rgb},
      // Beyond the two colours a channel stops at 0 and 255 (it must not
      // wrap around in its eight bits).
      {"#80ff00"_rgb, "#ff8000"_rgb, 2.0, "#ff0100"_rgb},
      {"#808080"_rgb, "#ff0000"_rgb, -1.0, "#01ffff"_rgb},
  };
  for (const Case& c : cases)
    EXPECT_EQ(blend(c.base, c.tint, c.amount), c.want)
        << format_color(c.base) << " " << format_color(c.tint) << " " << c.amount;
}

TEST(Colors, DarkenTruncates) {
  EXPECT_EQ(darken("#ffffff"_rgb), "#c6c6c6"_rgb);  // 198.9 -> 198 with the default 0.78
  EXPECT_EQ(darken("#0a1464"_rgb, 0.5), "#050a32"_rgb);
  EXPECT_EQ(darken("#030303"_rgb, 0.5), "#010101"_rgb);  // 1.5 -> 1
  EXPECT_EQ(darken("#abcdef"_rgb, -1.0), "#000000"_rgb);
  EXPECT_EQ(darken("#232D17"_rgb, 1.0), "#232d17"_rgb);
  EXPECT_EQ(darken("#80ff10"_rgb, 2.0), "#ffff20"_rgb);  // at most 255
}

TEST(Colors, GlassPairFromTheCurrentCardFill) {
  ASSERT_EQ(palette().card_fill, reference_palette().card_fill);
  // 152.5 -> 152 and 79.5 -> 80: both directions of ties to even.
  EXPECT_EQ(glass_colors(DEFAULT_ACCENT), std::make_pair("#988650"_rgb, "#c39e59"_rgb));

  const Rgb saved = palette().card_fill;
  palette().card_fill = "#000000"_rgb;
  EXPECT_EQ(glass_colors("#ffffff"_rgb), std::make_pair("#808080"_rgb, "#cccccc"_rgb));
  palette().card_fill = saved;
}

}  // namespace
}  // namespace corvalt
