// The display text of a key combination. Kept apart from the listener: the
// full Unicode upper-casing comes from Qt Core, which the Windows build of the
// input layer goes without.
#include <QString>
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "input/hotkey_listener.h"
#include "input/named_keys.h"

namespace corvalt {

namespace {

// The texts of keys shown by a word of their own.
const std::vector<std::pair<std::string_view, std::string_view>> kKeyTexts = {
    {"ctrl", "Ctrl"},   {"shift", "Shift"},  {"alt", "Alt"}, {"cmd", "Cmd"},
    {"space", "Space"}, {"enter", "Enter"},  {"tab", "Tab"}, {"backspace", "Bksp"},
    {"delete", "Del"},  {ESCAPE_KEY, "Esc"},
};

}  // namespace

std::string format_hotkey(const KeyCombo& keys) {
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += "  +  ";
    const std::string& name = keys.names()[i];
    auto it = std::find_if(kKeyTexts.begin(), kKeyTexts.end(),
                           [&](const auto& row) { return row.first == name; });
    if (it != kKeyTexts.end())
      out += std::string(it->second);
    else
      out += QString::fromStdString(name).toUpper().toStdString();
  }
  return out;
}

}  // namespace corvalt
