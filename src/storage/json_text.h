#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corvalt {

// The one layout in which the program writes its JSON files: two spaces per
// level, one member or element a line, every character outside printable
// ASCII escaped (lower-case hex, surrogate pairs above U+FFFF, DEL too), no
// final line feed. Files are read with a parser that rejects invalid UTF-8,
// so strings read from disk are always valid; should a string built in memory
// hold an invalid sequence, each bad byte is written as \ufffd. Integral
// doubles keep a ".0" so that they read back as doubles; NaN and infinities,
// which JSON cannot spell, are written as null.
std::string to_json_text(const nlohmann::ordered_json& value);
// Appends `value` in that layout as it stands nested at `indent` spaces.
void append_json_text(std::string& out, const nlohmann::ordered_json& value, std::size_t indent);

}  // namespace corvalt
