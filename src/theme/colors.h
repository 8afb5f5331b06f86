#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvalt {

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const Rgb&) const = default;
};

// "#rrggbb" (a leading "#" is optional on reading); nothing for other text.
std::optional<Rgb> parse_color(std::string_view text);
bool is_color_string(std::string_view text);
// Lower-case digits.
std::string format_color(const Rgb& c);

// base + (tint - base) * amount per channel, rounded half to even.
std::string blend(std::string_view base, std::string_view tint, double amount);
// Each channel times the factor, truncated, never below 0.
std::string darken(std::string_view color, double factor = 0.78);
// (fill, hover) of the accent, from the current card_fill.
std::pair<std::string, std::string> glass_colors(std::string_view accent);

inline constexpr const char* DEFAULT_ACCENT = "#e0ae5f";

// The palette roles. The rotating roles are process-wide current values that
// only an accent change writes (UI thread only); they start at their
// reference values for the default accent.
struct Palette {
  std::string bg = "#232D17";
  std::string bg_mid = "#3A4A29";
  std::string blob_gold = "#C79A4B";
  std::string card_fill = "#515F40";
  std::string border = "#747E63";
  std::string border_strong = "#96A184";
  std::string subtle = "#8B927A";
  std::string tint_top = "#8FA671";
  std::string tint_bottom = "#D9C6A0";
  std::string entry_fill = "#343D28";
};
Palette& palette();
const Palette& reference_palette();

inline constexpr const char* CREAM = "#FBF6EA";
inline constexpr const char* RED = "#d63b3b";
inline constexpr const char* RED_HOVER = "#c03030";

}  // namespace corvalt
