#include "theme/colors.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(format_color({300, -4, 171}), "#ff00ab");
}

TEST(Colors, BlendRoundsHalfToEven) {
  struct Case {
    const char* base;
    const char* tint;
    double amount;
    const char* want;
  };
  const Case cases[] = {
      {"#000000", "#010101", 0.5, "#000000"},  // 0.5 -> 0
      {"#010101", "#020202", 0.5, "#020202"},  // 1.5 -> 2
      {"#020202", "#030303", 0.5, "#020202"},  // 2.5 -> 2
      {"#000000", "#ffffff", 0.0, "#000000"},  {"#000000", "#ffffff", 1.0, "#ffffff"},
      {"#ffffff", "#000000", 0.25, "#bfbfbf"},  // 191.25
      {"#102030", "#302010", 0.5, "#202020"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(blend(c.base, c.tint, c.amount), c.want)
        << c.base << " " << c.tint << " " << c.amount;
}

TEST(Colors, DarkenTruncates) {
  EXPECT_EQ(darken("#ffffff"), "#c6c6c6");  // 198.9 -> 198 with the default 0.78
  EXPECT_EQ(darken("#0a1464", 0.5), "#050a32");
  EXPECT_EQ(darken("#030303", 0.5), "#010101");  // 1.5 -> 1
  EXPECT_EQ(darken("#abcdef", -1.0), "#000000");
  EXPECT_EQ(darken("#232D17", 1.0), "#232d17");
}

TEST(Colors, GlassPairFromTheCurrentCardFill) {
  ASSERT_EQ(palette().card_fill, reference_palette().card_fill);
  // 152.5 -> 152 and 79.5 -> 80: both directions of ties to even.
  EXPECT_EQ(glass_colors(DEFAULT_ACCENT),
            (std::pair<std::string, std::string>{"#988650", "#c39e59"}));

  const std::string saved = palette().card_fill;
  palette().card_fill = "#000000";
  EXPECT_EQ(glass_colors("#ffffff"), (std::pair<std::string, std::string>{"#808080", "#cccccc"}));
  palette().card_fill = saved;
}

}  // namespace
}  // namespace corvalt
