#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "theme/colors.h"

namespace corvalt {

// The colour string "#rrggbb", the form colours take in the settings file,
// the kit theme file and the texts the window shows; inside the program a
// colour is an Rgb.

// Six hexadecimal digits of either case, with or without a leading "#";
// nothing for other text.
std::optional<Rgb> parse_color(std::string_view text);
// "#" and six hexadecimal digits.
bool is_color_string(std::string_view text);
// "#" and lower-case digits.
std::string format_color(Rgb c);

}  // namespace corvalt
