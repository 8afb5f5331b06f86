#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvalt {

// One key as the input service reports or synthesises it: a special key
// (lower-case name such as "f6" or "shift_l"), one Unicode character, or
// neither (a key the service cannot name).
struct Key {
  std::string special;     // special-key name, or empty
  char32_t character = 0;  // the character, when not special; 0 for none
  // Where a key event the global listener reports came from. `synthetic`:
  // from one of the server's XTEST devices, that is typed by a program (this
  // one included), not on a keyboard. `source_device`: the X input device
  // that produced it, 0 when unknown. Neither takes part in comparisons.
  bool synthetic = false;
  int source_device = 0;
  // The X server's time of the event in milliseconds (it wraps at 2^32), when
  // the listener knows it. Not part of comparisons either.
  std::optional<std::uint32_t> server_time{};

  static Key named(std::string name) { return Key{std::move(name), 0}; }
  static Key chr(char32_t c) { return Key{std::string(), c}; }

  bool is_special() const { return !special.empty(); }
  bool is_character() const { return special.empty() && character != 0; }
  // The key's name: the special-key name, else the character in UTF-8,
  // else the empty name.
  std::string name() const;

  // The same key, wherever its event came from.
  bool operator==(const Key& other) const {
    return special == other.special && character == other.character;
  }
};

// UTF-8 helpers shared by key names, the recorder and storage.
std::string utf8_encode(char32_t c);
// The first code point of a UTF-8 string; invalid or empty input gives 0.
char32_t utf8_first(const std::string& s);

}  // namespace corvalt
