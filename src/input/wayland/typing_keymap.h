#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace corvalt::wl {

// The keymap a virtual keyboard types with: the user's own layout, so that
// characters it has are typed with its keys and levels, plus spare keys that
// each carry one keysym the layout lacks. It also follows the modifier state
// that the keys sent through it have built up. Not thread-safe.
class TypingKeymap {
 public:
  // One key press that gives a keysym: the key, and Shift and/or AltGr to
  // press around it (only those not held already).
  struct Stroke {
    std::uint32_t keycode = 0;  // xkb keycode (evdev code + 8)
    bool shift = false;
    bool level3 = false;
  };

  // Throws InputError when `base_text` is not a keymap xkbcommon accepts.
  explicit TypingKeymap(const std::string& base_text);
  ~TypingKeymap();
  TypingKeymap(const TypingKeymap&) = delete;
  TypingKeymap& operator=(const TypingKeymap&) = delete;

  // The user's keymap this one was built from, and the text to upload now.
  const std::string& base_text() const { return base_text_; }
  const std::string& text() const { return text_; }

  // The key of the layout (or a spare already carrying it) that gives
  // `keysym` (or the same `character`) under the modifiers held now, with the
  // fewest of Shift and AltGr added. Nothing when the layout lacks it.
  std::optional<Stroke> stroke_for(std::uint32_t keysym, char32_t character);

  // Puts `keysym` on a spare key and returns that key; text() changes. The
  // spare used least recently whose key is not in `held` is taken. Throws
  // InputError when every spare is held.
  std::uint32_t add_spare(std::uint32_t keysym, const std::vector<std::uint32_t>& held);

  // Any key of the layout whose first level gives `keysym` or `character`
  // (for releasing a key this keymap never pressed); 0 when none does.
  std::uint32_t plain_key_for(std::uint32_t keysym, char32_t character) const;

  // Whether the key `keycode` gives `keysym` or `character` at some level
  // (for a release that names a held key by another of its levels).
  bool key_gives(std::uint32_t keycode, std::uint32_t keysym, char32_t character) const;

  // The keys that press Shift and AltGr; 0 when the layout has none.
  std::uint32_t shift_key() const { return shift_key_; }
  std::uint32_t level3_key() const { return level3_key_; }

  // Follows a key sent through the keyboard, for the modifiers held.
  void note_key(std::uint32_t keycode, bool down);

  // The modifier state the keys sent so far hold, as the protocol's
  // modifiers request takes it: depressed, latched, locked, group.
  struct Modifiers {
    std::uint32_t depressed = 0, latched = 0, locked = 0, group = 0;
    bool operator==(const Modifiers&) const = default;
  };
  Modifiers modifiers() const;

  // Number of spare keys (kept for the tests of spare reuse).
  std::size_t spare_count() const { return spares_.size(); }

 private:
  struct Spare {
    std::uint32_t keycode;
    std::string name;          // the key's name in the keycodes section
    bool named_in_base;        // the base keymap names it already
    std::uint32_t keysym = 0;  // 0: carries nothing yet
  };

  void compile();
  bool gives(std::uint32_t keycode, std::uint32_t mods, std::uint32_t keysym,
             char32_t character) const;

  std::string base_text_;
  std::string text_;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;    // what the keys sent so far hold
  xkb_state* scratch_ = nullptr;  // for trying modifier combinations
  std::vector<Spare> spares_;     // front: least recently used
  std::uint32_t shift_key_ = 0, level3_key_ = 0;
  std::uint32_t shift_mask_ = 0, level3_mask_ = 0;
  std::set<std::uint32_t> down_;  // keys sent down, for rebuilding state_
  // Strokes found so far, by keysym, character and the modifiers held: a
  // search tries every key, too slow to repeat at a thousand keys a second.
  struct CacheKey {
    std::uint32_t keysym;
    char32_t character;
    std::uint32_t held, locked;
    auto operator<=>(const CacheKey&) const = default;
  };
  std::map<CacheKey, std::optional<Stroke>> cache_;
};

}  // namespace corvalt::wl
