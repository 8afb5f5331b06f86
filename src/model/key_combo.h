#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvalt {

// The modifier keys, in the order a combination shows and presses them.
enum class Modifier { Ctrl, Shift, Alt, Cmd };

inline constexpr Modifier MODIFIERS[] = {Modifier::Ctrl, Modifier::Shift, Modifier::Alt,
                                         Modifier::Cmd};

std::string_view name(Modifier modifier);  // "ctrl", "shift", "alt", "cmd"
// Only the generic words above; "shift_l" is not one.
std::optional<Modifier> parse_modifier(std::string_view word);
// The modifier a key stands for, on either side ("shift_l", "alt_gr" and
// "alt" all give Alt); nothing for any other key.
std::optional<Modifier> modifier_of(std::string_view key_name);
// A side's modifier as the modifier itself ("ctrl_r" becomes "ctrl"); any
// other key name as it is. Matching a combination compares these.
std::string normalised_key_name(std::string_view key_name);

// A key combination: key names ("ctrl", "shift_r", "f6", "a") in the order
// they are pressed. The names are kept as the settings file and the capture
// give them, so the file is written back unchanged and a side-specific
// modifier still presses that side; what matching needs (each side's
// modifier as the modifier) is worked out once, when the combination is made.
class KeyCombo {
 public:
  KeyCombo() = default;
  KeyCombo(std::initializer_list<std::string_view> names);
  explicit KeyCombo(std::vector<std::string> names);

  // What a capture makes of the keys pressed (normalised, in press order, no
  // repeats): the modifiers first in display order, then the other keys in
  // press order; at most three names.
  static KeyCombo captured(const std::vector<std::string>& pressed);

  const std::vector<std::string>& names() const { return names_; }
  bool empty() const { return names_.empty(); }
  std::size_t size() const { return names_.size(); }
  auto begin() const { return names_.begin(); }
  auto end() const { return names_.end(); }

  // Whether the keys held (normalised names) press the whole combination.
  bool held_by(const std::set<std::string>& held) const;
  // Whether the key (a normalised name) is one of the combination's.
  bool involves(const std::string& key_name) const { return held_form_.count(key_name) > 0; }

  bool operator==(const KeyCombo& other) const { return names_ == other.names_; }

 private:
  std::vector<std::string> names_;
  std::set<std::string> held_form_;
};

}  // namespace corvalt
