#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/key.h"

namespace corvalt {

// The key that backs out of a key capture when pressed alone.
inline constexpr std::string_view ESCAPE_KEY = "escape";

// Every special-key name the input service knows, lower case. Names are
// matched exactly, case included.
const std::vector<std::string>& special_key_names();

// The special key of that exact name, or nothing.
std::optional<Key> special_key(std::string_view name);

}  // namespace corvalt
