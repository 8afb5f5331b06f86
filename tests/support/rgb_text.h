#pragma once

// Colours in tests are written as colour strings: "#1f6aa5"_rgb, checked
// while compiling. A failed check prints an Rgb the same way.

#include <cstddef>
#include <ostream>
#include <stdexcept>

#include "theme/color_text.h"
#include "theme/colors.h"

namespace corvalt {

inline void PrintTo(const Rgb& c, std::ostream* os) {
  *os << format_color(c);
}

namespace rgb_literal {

consteval int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument("a colour literal holds hexadecimal digits");
}

}  // namespace rgb_literal

consteval Rgb operator""_rgb(const char* s, std::size_t n) {
  if (n != 7 || s[0] != '#') throw std::invalid_argument("a colour literal is \"#rrggbb\"");
  using rgb_literal::digit;
  return Rgb::clamped(digit(s[1]) * 16 + digit(s[2]), digit(s[3]) * 16 + digit(s[4]),
                      digit(s[5]) * 16 + digit(s[6]));
}

}  // namespace corvalt
