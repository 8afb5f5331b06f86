#include "model/key_combo.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corvalt {
namespace {

struct ModifierKeys {
  Modifier modifier;
  std::string_view word;
  std::array<std::string_view, 3> sides;  // "" where a modifier has fewer
};

constexpr ModifierKeys kModifierKeys[] = {
    {Modifier::Ctrl, "ctrl", {"ctrl_l", "ctrl_r"}},
    {Modifier::Shift, "shift", {"shift_l", "shift_r"}},
    {Modifier::Alt, "alt", {"alt_l", "alt_r", "alt_gr"}},
    {Modifier::Cmd, "cmd", {"cmd_l", "cmd_r"}},
};

}  // namespace

std::string_view name(Modifier modifier) {
  for (const auto& row : kModifierKeys)
    if (row.modifier == modifier) return row.word;
  return kModifierKeys[0].word;
}

std::optional<Modifier> parse_modifier(std::string_view word) {
  for (const auto& row : kModifierKeys)
    if (row.word == word) return row.modifier;
  return std::nullopt;
}

std::optional<Modifier> modifier_of(std::string_view key_name) {
  for (const auto& row : kModifierKeys) {
    if (row.word == key_name) return row.modifier;
    for (std::string_view side : row.sides)
      if (!side.empty() && side == key_name) return row.modifier;
  }
  return std::nullopt;
}

std::string normalised_key_name(std::string_view key_name) {
  if (auto modifier = modifier_of(key_name)) return std::string(name(*modifier));
  return std::string(key_name);
}

KeyCombo::KeyCombo(std::initializer_list<std::string_view> names)
    : KeyCombo(std::vector<std::string>(names.begin(), names.end())) {}

KeyCombo::KeyCombo(std::vector<std::string> names) : names_(std::move(names)) {
  for (const auto& n : names_) held_form_.insert(normalised_key_name(n));
}

KeyCombo KeyCombo::captured(const std::vector<std::string>& pressed) {
  std::vector<std::string> out;
  for (Modifier m : MODIFIERS)
    if (std::find(pressed.begin(), pressed.end(), name(m)) != pressed.end())
      out.emplace_back(name(m));
  for (const auto& key : pressed)
    if (!modifier_of(key)) out.push_back(key);
  if (out.size() > 3) out.resize(3);
  return KeyCombo(std::move(out));
}

bool KeyCombo::held_by(const std::set<std::string>& held) const {
  return std::all_of(held_form_.begin(), held_form_.end(),
                     [&](const std::string& k) { return held.count(k) > 0; });
}

}  // namespace corvalt
