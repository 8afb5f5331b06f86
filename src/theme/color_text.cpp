#include "theme/color_text.h"

namespace corvalt {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Rgb> parse_color(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = hex_digit(text[i]);
    if (v[i] < 0) return std::nullopt;
  }
  return Rgb::clamped(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
}

bool is_color_string(std::string_view text) {
  return !text.empty() && text.front() == '#' && parse_color(text).has_value();
}

std::string format_color(Rgb c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(1, '#');
  for (const std::uint8_t v : {c.r, c.g, c.b}) {
    s += kDigits[v >> 4];
    s += kDigits[v & 0xf];
  }
  return s;
}

}  // namespace corvalt
