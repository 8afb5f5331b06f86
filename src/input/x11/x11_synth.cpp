#include "input/x11/x11_synth.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <thread>

#include "input/xkb/keysyms.h"

namespace corvalt::x11 {

namespace {

// Enough spare keycodes that a text with a dozen characters missing from the
// layout rarely maps one anew.
constexpr std::size_t kSpareCount = 16;
// An application translates a key event when it reads it, with the mapping
// the server has then, not the one it had when the event was sent. A spare
// keycode is therefore mapped anew, or given back, only once applications
// have had this long to read the last event sent on it: a busy one reads
// within a few milliseconds, one on a loaded machine within tens.
constexpr auto kReadAllowance = std::chrono::milliseconds(100);
// After a spare keycode is mapped anew, applications are given this long to
// take in the new mapping before the first press on it arrives.
constexpr auto kMappingSettle = std::chrono::milliseconds(20);
// A pause in typing this long ends the borrowing of spare keycodes.
constexpr auto kGiveBackAfter = std::chrono::seconds(1);

}  // namespace

Synth::Synth(const std::string& display_name) {
  std::string error;
  conn_ = Connection::open(display_name, &error);
  if (!conn_) throw InputError(error);
  display_name_ = conn_->name();
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(conn_->get(), &event_base, &error_base, &major, &minor))
    throw InputError("the X server on '" + display_name_ + "' has no XTEST extension");
  // Asked once here, for the filter of the window's own input.
  if (int xi_event_base = 0, xi_error_base = 0; !XQueryExtension(
          conn_->get(), "XInputExtension", &xinput_opcode_, &xi_event_base, &xi_error_base))
    xinput_opcode_ = 0;
  // Synthetic input must not wait for other clients' grabs to end.
  XTestGrabControl(conn_->get(), True);
  XDisplayKeycodes(conn_->get(), &min_keycode_, &max_keycode_);
  std::lock_guard<std::mutex> lock(mutex_);
  load_mapping_locked();
  // Spare keycodes are those the layout leaves empty; the highest first, as
  // they are the least likely to be given meaning by anyone else.
  for (int code = max_keycode_; code >= min_keycode_ && spares_.size() < kSpareCount; --code) {
    auto row = mapping_.begin() + (code - min_keycode_) * per_keycode_;
    if (std::all_of(row, row + per_keycode_, [](KeySym s) { return s == NoSymbol; }))
      spares_.push_back(
          Spare{static_cast<KeyCode>(code), std::vector<KeySym>(row, row + per_keycode_)});
  }
  // Keymap changes (ours included) arrive as events and make the cached maps
  // stale; see drain_events_locked.
  int opcode = 0, xkb_error_base = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
  if (XkbQueryExtension(conn_->get(), &opcode, &xkb_event_base_, &xkb_error_base, &xkb_major,
                        &xkb_minor))
    XkbSelectEvents(conn_->get(), XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                    XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
  giver_ = std::thread([this] { give_back_when_idle(); });
}

Synth::~Synth() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  key_sent_.notify_all();
  if (giver_.joinable()) giver_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (xkb_ && conn_->lost()) {
    XkbFreeKeyboard(xkb_, 0, True);
    xkb_ = nullptr;
  }
  if (conn_->lost()) return;
  pressed_.clear();
  give_back_spares_locked();
  if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
}

void Synth::check_locked() {
  if (conn_->lost())
    throw InputError("the connection to the X display '" + display_name_ + "' was lost");
}

void Synth::load_mapping_locked() {
  int count = max_keycode_ - min_keycode_ + 1;
  int per = 0;
  KeySym* syms = XGetKeyboardMapping(conn_->get(), static_cast<KeyCode>(min_keycode_), count, &per);
  if (!syms) {
    check_locked();
    throw InputError("cannot read the keyboard mapping of '" + display_name_ + "'");
  }
  per_keycode_ = per;
  mapping_.assign(syms, syms + static_cast<std::size_t>(count) * per);
  XFree(syms);

  if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
  xkb_ =
      XkbGetMap(conn_->get(), XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
  shift_keycode_ = 0;
  level3_keycode_ = 0;
  level3_mod_ = 0;
  for (int code = min_keycode_; code <= max_keycode_; ++code) {
    const KeySym first = mapping_[(code - min_keycode_) * per_keycode_];
    if (first == XK_Shift_L && shift_keycode_ == 0) shift_keycode_ = static_cast<KeyCode>(code);
    // AltGr: the ISO_Level3_Shift key that is in the modifier map (the
    // layouts' <LVL3>), whose press sets that modifier whatever the
    // compatibility map says about the others.
    if (first == XK_ISO_Level3_Shift && xkb_ && xkb_->map && xkb_->map->modmap &&
        xkb_->map->modmap[code] != 0 && level3_keycode_ == 0) {
      level3_keycode_ = static_cast<KeyCode>(code);
      level3_mod_ = xkb_->map->modmap[code];
    }
  }
}

std::optional<Synth::Stroke> Synth::layout_stroke_locked(unsigned long keysym, char32_t character,
                                                         unsigned state_mods, unsigned group) {
  if (!xkb_ || !xkb_->map) return std::nullopt;
  auto matches = [&](KeySym s) {
    if (s == NoSymbol) return false;
    return s == keysym || (character != 0 && xkb::keysym_to_char(s) == character);
  };
  // Modifiers we can add for a level: none, Shift, AltGr, both. Those the
  // user holds stay held, so the level is worked out under the state that
  // results, Caps Lock and the rest included.
  std::vector<unsigned> addable{0};
  if (shift_keycode_) addable.push_back(ShiftMask);
  if (level3_keycode_) {
    addable.push_back(level3_mod_);
    if (shift_keycode_) addable.push_back(ShiftMask | level3_mod_);
  }
  const unsigned levels_mask = ShiftMask | level3_mod_;
  std::optional<Stroke> best;
  int best_cost = 0;
  // First the key that gives the character under the modifiers held now.
  // When held Shift or AltGr rule that out (the trigger of a combination
  // such as ctrl+shift+a), the key that gives it without them: a real
  // keyboard would press that key under the held modifiers too.
  for (unsigned held : {state_mods, state_mods & ~levels_mask}) {
    if (best) break;
    for (int code = min_keycode_; code <= max_keycode_; ++code) {
      const int groups = XkbKeyNumGroups(xkb_, code);
      if (groups == 0) continue;
      int g = static_cast<int>(group);
      if (g >= groups) {
        const unsigned char info = XkbKeyGroupInfo(xkb_, code);
        g = XkbOutOfRangeGroupAction(info) == XkbClampIntoRange ? groups - 1 : g % groups;
      }
      const XkbKeyTypePtr type = XkbKeyKeyType(xkb_, code, g);
      for (unsigned add : addable) {
        const unsigned mods = (held | add) & type->mods.mask;
        int level = 0;
        for (int i = 0; i < type->map_count; ++i)
          if (type->map[i].active && type->map[i].mods.mask == mods) level = type->map[i].level;
        if (level >= type->num_levels || !matches(XkbKeySymEntry(xkb_, code, level, g))) continue;
        const unsigned added = add & ~state_mods;
        // Fewest added modifiers first; among equals the lowest keycode.
        const int cost = __builtin_popcount(added);
        if (!best || cost < best_cost) {
          best = Stroke{static_cast<KeyCode>(code), added};
          best_cost = cost;
        }
      }
    }
  }
  return best;
}

void Synth::drain_events_locked() {
  // The only events this connection receives are keymap changes (core
  // MappingNotify and the XKB map events); any of them makes the cached maps
  // stale.
  bool changed = false;
  while (XPending(conn_->get()) > 0) {
    XEvent ev;
    XNextEvent(conn_->get(), &ev);
    if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
    changed = true;
  }
  if (changed) load_mapping_locked();
}

Synth::Stroke Synth::stroke_for_locked(unsigned long keysym, char32_t character) {
  XkbStateRec state{};
  if (XkbGetState(conn_->get(), XkbUseCoreKbd, &state) != Success) check_locked();
  if (auto stroke = layout_stroke_locked(keysym, character, state.mods, state.group)) {
    auto spare = std::find_if(spares_.begin(), spares_.end(),
                              [&](const Spare& s) { return s.keycode == stroke->keycode; });
    if (spare != spares_.end()) std::rotate(spare, spare + 1, spares_.end());
    return *stroke;
  }
  const KeyCode code = remap_spare_locked(keysym);
  // The level that gives it on the spare (Shift for the capital of a pair).
  if (auto stroke = layout_stroke_locked(keysym, character, state.mods, state.group);
      stroke && stroke->keycode == code)
    return *stroke;
  return Stroke{code, 0};
}

void Synth::wait_until_read_locked(const Spare& spare) {
  const auto ready = spare.last_sent + kReadAllowance;
  const auto now = std::chrono::steady_clock::now();
  if (spare.keysym != 0 && ready > now) std::this_thread::sleep_for(ready - now);
}

void Synth::give_back_spares_locked() {
  bool changed = false;
  for (Spare& s : spares_) {
    if (s.keysym == 0 || conn_->lost()) continue;
    if (std::any_of(pressed_.begin(), pressed_.end(),
                    [&](const auto& p) { return p.second == s.keycode; }))
      continue;  // still held: given back at the end of the next run
    wait_until_read_locked(s);
    XChangeKeyboardMapping(conn_->get(), s.keycode, per_keycode_,
                           const_cast<KeySym*>(s.original.data()), 1);
    s.keysym = 0;
    changed = true;
  }
  if (!changed) return;
  conn_->sync_and_take_error();
  if (!conn_->lost()) drain_events_locked();
}

void Synth::give_back_when_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const bool borrowed =
        std::any_of(spares_.begin(), spares_.end(), [](const Spare& s) { return s.keysym != 0; });
    if (!borrowed || !pressed_.empty()) {
      key_sent_.wait(lock);
      continue;
    }
    const auto due = last_key_ + kGiveBackAfter;
    if (std::chrono::steady_clock::now() < due) {
      key_sent_.wait_until(lock, due);
      continue;
    }
    if (!conn_->lost()) give_back_spares_locked();
    key_sent_.wait(lock);
  }
}

KeyCode Synth::remap_spare_locked(unsigned long keysym) {
  auto in_use = [&](KeyCode code) {
    return std::any_of(pressed_.begin(), pressed_.end(),
                       [&](const auto& p) { return p.second == code; });
  };
  auto spare = std::find_if(spares_.begin(), spares_.end(),
                            [&](const Spare& s) { return !in_use(s.keycode); });
  if (spare == spares_.end())
    throw InputError("no spare keycode is free on '" + display_name_ + "' to type this key");
  wait_until_read_locked(*spare);
  // A letter with a case gets both, as on a layout's own key: Shift (held
  // for a combination such as shift+ä) then gives the capital.
  const auto lower = static_cast<KeySym>(xkb_keysym_to_lower(static_cast<xkb_keysym_t>(keysym)));
  const auto upper = static_cast<KeySym>(xkb_keysym_to_upper(static_cast<xkb_keysym_t>(keysym)));
  KeySym syms[2] = {keysym, keysym};
  if (lower != upper && (keysym == lower || keysym == upper)) {
    syms[0] = lower;
    syms[1] = upper;
  }
  XChangeKeyboardMapping(conn_->get(), spare->keycode, 2, syms, 1);
  if (int err = conn_->sync_and_take_error(); err != 0 || conn_->lost()) {
    check_locked();
    throw InputError("the X server refused to remap a spare keycode (error " + std::to_string(err) +
                     ")");
  }
  spare->keysym = keysym;
  const KeyCode code = spare->keycode;
  std::rotate(spare, spare + 1, spares_.end());
  // The server announced the change to every client while it handled the
  // request, before anything we send next; our own copy of the map follows.
  // Applications fetch the new mapping when they read the announcement, which
  // may be after the press that follows it has arrived: without a pause a
  // first press now and then reads as nothing.
  drain_events_locked();
  std::this_thread::sleep_for(kMappingSettle);
  return code;
}

void Synth::set_guard(std::shared_ptr<InputGuard> guard) {
  std::lock_guard<std::mutex> lock(mutex_);
  guard_ = std::move(guard);
}

bool Synth::key_gives_locked(KeyCode code, unsigned long keysym, char32_t character) const {
  if (code < min_keycode_ || code > max_keycode_) return false;
  const auto row = mapping_.begin() + (code - min_keycode_) * per_keycode_;
  return std::any_of(row, row + per_keycode_, [&](KeySym s) {
    return s != NoSymbol &&
           (s == keysym || (character != 0 && xkb::keysym_to_char(s) == character));
  });
}

void Synth::flush_locked() {
  XFlush(conn_->get());
  // Releases reach the guard only once they are on their way: one noted
  // before a kill kept it from going would leave the key held.
  if (guard_)
    for (KeyCode code : unsent_releases_) guard_->note_key(code, false);
  unsent_releases_.clear();
}

void Synth::fake_key_locked(KeyCode code, bool down) {
  own_input_.note_key(code, down);
  if (guard_ && down) guard_->note_key(code, true);
  if (guard_ && !down) unsent_releases_.push_back(code);
  XTestFakeKeyEvent(conn_->get(), code, down ? True : False, CurrentTime);
  last_key_ = std::chrono::steady_clock::now();
  for (Spare& s : spares_)
    if (s.keycode == code) s.last_sent = last_key_;
  key_sent_.notify_all();
}

Point Synth::pointer_locked() {
  Window root, child;
  int rx = 0, ry = 0, wx, wy;
  unsigned mask;
  Bool ok = XQueryPointer(conn_->get(), DefaultRootWindow(conn_->get()), &root, &child, &rx, &ry,
                          &wx, &wy, &mask);
  check_locked();
  if (!ok) throw InputError("the pointer is not on the default screen of '" + display_name_ + "'");
  return Point{rx, ry};
}

void Synth::settle() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!conn_->lost()) conn_->sync_and_take_error();
}

Point Synth::pointer() {
  std::lock_guard<std::mutex> lock(mutex_);
  check_locked();
  return pointer_locked();
}

void Synth::move(int x, int y) {
  std::lock_guard<std::mutex> lock(mutex_);
  check_locked();
  own_input_.note_move({x, y});
  XTestFakeMotionEvent(conn_->get(), DefaultScreen(conn_->get()), x, y, CurrentTime);
  XFlush(conn_->get());
  check_locked();
}

// A button event happens where the pointer is, which the user may have moved
// since our last move: it is asked for, so the window can tell the event as
// ours by its place.
void Synth::button(unsigned button, bool down) {
  std::lock_guard<std::mutex> lock(mutex_);
  check_locked();
  own_input_.note_button(static_cast<int>(button), down, pointer_locked());
  if (guard_ && down) guard_->note_button(button, true);
  XTestFakeButtonEvent(conn_->get(), button, down ? True : False, CurrentTime);
  XFlush(conn_->get());
  if (guard_ && !down) guard_->note_button(button, false);
  check_locked();
}

void Synth::wheel(unsigned button, int steps) {
  std::lock_guard<std::mutex> lock(mutex_);
  check_locked();
  const Point at = pointer_locked();
  for (int i = 0; i < steps; ++i) {
    own_input_.note_button(static_cast<int>(button), true, at);
    own_input_.note_button(static_cast<int>(button), false, at);
    XTestFakeButtonEvent(conn_->get(), button, True, CurrentTime);
    XTestFakeButtonEvent(conn_->get(), button, False, CurrentTime);
  }
  XFlush(conn_->get());
  check_locked();
}

void Synth::key(const Key& key, bool down) {
  unsigned long keysym = 0;
  if (key.is_special()) {
    auto ks = xkb::keysym_for_special(key.special);
    if (!ks) throw InputError("unknown special key '" + key.special + "'");
    keysym = *ks;
  } else if (key.is_character()) {
    keysym = xkb::char_to_keysym(key.character);
  } else {
    throw InputError("a key without a name or a character cannot be typed");
  }
  const auto id = std::make_pair(key.special, key.is_special() ? char32_t(0) : key.character);

  std::lock_guard<std::mutex> lock(mutex_);
  check_locked();
  drain_events_locked();
  if (!down) {
    KeyCode code = 0;
    const char32_t character = key.is_special() ? 0 : key.character;
    auto it = pressed_.find(id);
    // A key pressed under another of its names: the same key, another level.
    if (it == pressed_.end())
      it = std::find_if(pressed_.begin(), pressed_.end(), [&](const auto& p) {
        return key_gives_locked(p.second, keysym, character);
      });
    if (it != pressed_.end()) {
      code = it->second;
      pressed_.erase(it);
    } else {
      // Releasing a key we never pressed: release whatever key gives it, but
      // never remap a spare keycode just for that.
      for (int i = 0; i < per_keycode_ * (max_keycode_ - min_keycode_ + 1) && !code; ++i)
        if (i % per_keycode_ < 2 &&
            (mapping_[i] == keysym || (key.is_character() && mapping_[i] != NoSymbol &&
                                       xkb::keysym_to_char(mapping_[i]) == key.character)))
          code = static_cast<KeyCode>(min_keycode_ + i / per_keycode_);
      if (!code) return;
    }
    fake_key_locked(code, false);
    flush_locked();
    check_locked();
    return;
  }

  const Stroke stroke = stroke_for_locked(keysym, key.is_special() ? 0 : key.character);
  const bool add_shift = (stroke.mods & ShiftMask) != 0;
  const bool add_level3 = level3_mod_ != 0 && (stroke.mods & level3_mod_) == level3_mod_;
  if (add_shift) fake_key_locked(shift_keycode_, true);
  if (add_level3) fake_key_locked(level3_keycode_, true);
  fake_key_locked(stroke.keycode, true);
  if (add_level3) fake_key_locked(level3_keycode_, false);
  if (add_shift) fake_key_locked(shift_keycode_, false);
  pressed_[id] = stroke.keycode;
  flush_locked();
  check_locked();
}

}  // namespace corvalt::x11
