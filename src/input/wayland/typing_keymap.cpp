#include "input/wayland/typing_keymap.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

#include "input/input_service.h"

namespace corvalt::wl {

namespace {

constexpr std::size_t kSpareCount = 8;
// X clients (through XWayland) see only keycodes up to 255: keys above
// that (KEY_EURO and other media keys) are never used.
constexpr std::uint32_t kHighestUsableKeycode = 255;

// Inserts `lines` right after the opening brace of the first section whose
// keyword is `section`; false when the text has no such section.
bool insert_into_section(std::string& text, const char* section, const std::string& lines) {
  const auto at = text.find(section);
  if (at == std::string::npos) return false;
  const auto brace = text.find('{', at);
  if (brace == std::string::npos) return false;
  const auto line_end = text.find('\n', brace);
  text.insert(line_end == std::string::npos ? brace + 1 : line_end + 1, lines);
  return true;
}

}  // namespace

TypingKeymap::TypingKeymap(const std::string& base_text) : base_text_(base_text) {
  context_ = xkb_context_new(
      xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  if (!context_) throw InputError("cannot create an xkbcommon context");
  xkb_keymap* base = xkb_keymap_new_from_string(
      context_, base_text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!base) {
    xkb_context_unref(context_);
    throw InputError("the compositor's keymap cannot be read");
  }
  // Spares: keycodes that carry no symbols, the highest first, as they are
  // the least likely to be given meaning by anyone else.
  const std::uint32_t low = xkb_keymap_min_keycode(base);
  const std::uint32_t high = std::min(xkb_keymap_max_keycode(base), kHighestUsableKeycode);
  for (std::uint32_t code = kHighestUsableKeycode; code >= 9 && spares_.size() < kSpareCount;
       --code) {
    const bool in_range = code >= low && code <= high;
    if (in_range && xkb_keymap_num_layouts_for_key(base, code) != 0) continue;
    const char* name = in_range ? xkb_keymap_key_get_name(base, code) : nullptr;
    if (name) {
      spares_.push_back(Spare{code, name, true});
      continue;
    }
    if (!in_range) continue;  // the keycodes section would need a wider range
    // Four characters at most: XWayland's keymap compiler allows no more.
    std::string made = "C" + std::to_string(code);
    if (xkb_keymap_key_by_name(base, made.c_str()) != XKB_KEYCODE_INVALID) continue;
    spares_.push_back(Spare{code, made, false});
  }
  xkb_keymap_unref(base);
  text_ = base_text_;
  compile();
}

TypingKeymap::~TypingKeymap() {
  if (scratch_) xkb_state_unref(scratch_);
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

void TypingKeymap::compile() {
  xkb_keymap* keymap = xkb_keymap_new_from_string(
      context_, text_.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) throw InputError("the keymap with extra keys cannot be built");
  if (scratch_) xkb_state_unref(scratch_);
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = xkb_state_new(keymap_);
  scratch_ = xkb_state_new(keymap_);
  cache_.clear();
  for (std::uint32_t code : down_) xkb_state_update_key(state_, code, XKB_KEY_DOWN);

  shift_key_ = level3_key_ = 0;
  shift_mask_ = level3_mask_ = 0;
  const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
  if (shift != XKB_MOD_INVALID) shift_mask_ = 1u << shift;
  for (std::uint32_t code = xkb_keymap_min_keycode(keymap_);
       code <= xkb_keymap_max_keycode(keymap_); ++code) {
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms) != 1) continue;
    if (syms[0] == XKB_KEY_Shift_L && !shift_key_) shift_key_ = code;
    if (syms[0] == XKB_KEY_ISO_Level3_Shift && !level3_key_) {
      // Which modifier AltGr sets (Mod5 in the usual layouts): press it on
      // a fresh state and look.
      xkb_state* probe = xkb_state_new(keymap_);
      xkb_state_update_key(probe, code, XKB_KEY_DOWN);
      const std::uint32_t mask = xkb_state_serialize_mods(probe, XKB_STATE_MODS_DEPRESSED);
      xkb_state_unref(probe);
      if (mask != 0 && mask != shift_mask_) {
        level3_key_ = code;
        level3_mask_ = mask;
      }
    }
  }
  if (!shift_mask_) shift_key_ = 0;
}

bool TypingKeymap::gives(std::uint32_t keycode, std::uint32_t mods, std::uint32_t keysym,
                         char32_t character) const {
  const std::uint32_t locked = xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED);
  const std::uint32_t layout = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
  xkb_state_update_mask(scratch_, mods, 0, locked, 0, 0, layout);
  const xkb_keysym_t* syms = nullptr;
  if (xkb_state_key_get_syms(scratch_, keycode, &syms) != 1) return false;
  return syms[0] == keysym || (character != 0 && xkb_keysym_to_utf32(syms[0]) == character);
}

std::optional<TypingKeymap::Stroke> TypingKeymap::stroke_for(std::uint32_t keysym,
                                                             char32_t character) {
  const std::uint32_t held = xkb_state_serialize_mods(
      state_, xkb_state_component(XKB_STATE_MODS_DEPRESSED | XKB_STATE_MODS_LATCHED));
  const CacheKey id{keysym, character, held,
                    xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED)};
  auto cached = cache_.find(id);
  if (cached == cache_.end()) {
    std::vector<std::uint32_t> addable{0};
    if (shift_key_) addable.push_back(shift_mask_);
    if (level3_key_) {
      addable.push_back(level3_mask_);
      if (shift_key_) addable.push_back(shift_mask_ | level3_mask_);
    }
    std::optional<Stroke> best;
    int best_cost = 0;
    // First under the modifiers held now. When held Shift or AltGr rule the
    // character out (the trigger of ctrl+shift+a), the key that gives it
    // without them: a real keyboard would press that key under them too.
    for (std::uint32_t base : {held, held & ~(shift_mask_ | level3_mask_)}) {
      if (best) break;
      const std::uint32_t last = std::min(xkb_keymap_max_keycode(keymap_), kHighestUsableKeycode);
      for (std::uint32_t code = xkb_keymap_min_keycode(keymap_); code <= last; ++code) {
        for (std::uint32_t add : addable) {
          if (!gives(code, base | add, keysym, character)) continue;
          const std::uint32_t added = add & ~held;
          const int cost = __builtin_popcount(added);
          if (!best || cost < best_cost) {
            best = Stroke{code, (added & shift_mask_) != 0,
                          level3_mask_ != 0 && (added & level3_mask_) == level3_mask_};
            best_cost = cost;
          }
        }
      }
    }
    cached = cache_.emplace(id, best).first;
  }
  if (cached->second) {
    auto spare = std::find_if(spares_.begin(), spares_.end(),
                              [&](const Spare& s) { return s.keycode == cached->second->keycode; });
    if (spare != spares_.end()) std::rotate(spare, spare + 1, spares_.end());
  }
  return cached->second;
}

std::uint32_t TypingKeymap::add_spare(std::uint32_t keysym,
                                      const std::vector<std::uint32_t>& held) {
  auto spare = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) {
    return std::find(held.begin(), held.end(), s.keycode) == held.end();
  });
  if (spare == spares_.end())
    throw InputError("no spare key is free in the keyboard map to type this key");
  spare->keysym = keysym;
  const std::uint32_t code = spare->keycode;
  std::rotate(spare, spare + 1, spares_.end());

  std::string keycodes, symbols;
  for (const Spare& s : spares_) {
    if (s.keysym == 0) continue;
    if (!s.named_in_base) keycodes += "    <" + s.name + "> = " + std::to_string(s.keycode) + ";\n";
    char name[64];
    if (xkb_keysym_get_name(s.keysym, name, sizeof name) <= 0) continue;
    symbols += "    key <" + s.name + "> { [ " + name + " ] };\n";
  }
  text_ = base_text_;
  if (!insert_into_section(text_, "xkb_keycodes", keycodes) ||
      !insert_into_section(text_, "xkb_symbols", symbols))
    throw InputError("the compositor's keymap has no keycodes or symbols section");
  compile();
  return code;
}

std::uint32_t TypingKeymap::plain_key_for(std::uint32_t keysym, char32_t character) const {
  const std::uint32_t last = std::min(xkb_keymap_max_keycode(keymap_), kHighestUsableKeycode);
  for (std::uint32_t code = xkb_keymap_min_keycode(keymap_); code <= last; ++code) {
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms) != 1) continue;
    if (syms[0] == keysym || (character != 0 && xkb_keysym_to_utf32(syms[0]) == character))
      return code;
  }
  return 0;
}

bool TypingKeymap::key_gives(std::uint32_t keycode, std::uint32_t keysym,
                             char32_t character) const {
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, keycode);
  for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, keycode, layout);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, level, &syms);
      for (int i = 0; i < n; ++i)
        if (syms[i] == keysym || (character != 0 && xkb_keysym_to_utf32(syms[i]) == character))
          return true;
    }
  }
  return false;
}

TypingKeymap::Modifiers TypingKeymap::modifiers() const {
  return Modifiers{xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                   xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                   xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                   xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE)};
}

void TypingKeymap::note_key(std::uint32_t keycode, bool down) {
  if (down_.contains(keycode) == down) return;
  if (down)
    down_.insert(keycode);
  else
    down_.erase(keycode);
  xkb_state_update_key(state_, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
}

}  // namespace corvalt::wl
