#include "input/x11/x11_synth.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

#include "input/x11/x11_keysyms.h"

namespace corvalt::x11 {

namespace {

constexpr std::size_t kSpareCount = 4;

}  // namespace

Synth::Synth(const std::string& display_name) {
  std::string error;
  conn_ = Connection::open(display_name, &error);
  if (!conn_) throw InputError(error);
  display_name_ = conn_->name();
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(conn_->get(), &event_base, &error_base, &major, &minor))
    throw InputError("the X server on '" + display_name_ + "' has no XTEST extension");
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
  for (int code = min_keycode_; code <= max_keycode_; ++code)
    if (mapping_[(code - min_keycode_) * per_keycode_] == XK_Shift_L) {
      shift_keycode_ = static_cast<KeyCode>(code);
      break;
    }
}

Synth::~Synth() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (conn_->lost()) return;
  for (Spare& s : spares_) {
    if (s.keysym == 0) continue;
    XChangeKeyboardMapping(conn_->get(), s.keycode, per_keycode_,
                           const_cast<KeySym*>(s.original.data()), 1);
  }
  conn_->sync_and_take_error();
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
}

void Synth::drain_events_locked() {
  // The only events this connection receives are mapping changes; any of
  // them makes the cached mapping stale.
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
  auto matches = [&](KeySym s) {
    if (s == NoSymbol) return false;
    return s == keysym || (character != 0 && keysym_to_char(s) == character);
  };
  // Unshifted level anywhere first, then the shifted level.
  for (int level = 0; level < std::min(per_keycode_, 2); ++level)
    for (int code = min_keycode_; code <= max_keycode_; ++code)
      if (matches(mapping_[(code - min_keycode_) * per_keycode_ + level])) {
        auto spare = std::find_if(spares_.begin(), spares_.end(),
                                  [&](const Spare& s) { return s.keycode == code; });
        if (spare != spares_.end()) std::rotate(spare, spare + 1, spares_.end());
        return Stroke{static_cast<KeyCode>(code), level == 1};
      }
  return Stroke{remap_spare_locked(keysym), false};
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
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(conn_->get(), spare->keycode, 2, syms, 1);
  if (int err = conn_->sync_and_take_error(); err != 0 || conn_->lost()) {
    check_locked();
    throw InputError("the X server refused to remap a spare keycode (error " + std::to_string(err) +
                     ")");
  }
  spare->keysym = keysym;
  auto row = mapping_.begin() + (spare->keycode - min_keycode_) * per_keycode_;
  std::fill(row, row + per_keycode_, NoSymbol);
  for (int i = 0; i < std::min(per_keycode_, 2); ++i) row[i] = keysym;
  KeyCode code = spare->keycode;
  std::rotate(spare, spare + 1, spares_.end());
  return code;
}

void Synth::fake_key_locked(KeyCode code, bool down) {
  XTestFakeKeyEvent(conn_->get(), code, down ? True : False, CurrentTime);
}

Point Synth::pointer() {
  std::lock_guard<std::mutex> lock(mutex_);
  check_locked();
  Window root, child;
  int rx = 0, ry = 0, wx, wy;
  unsigned mask;
  Bool ok = XQueryPointer(conn_->get(), DefaultRootWindow(conn_->get()), &root, &child, &rx, &ry,
                          &wx, &wy, &mask);
  check_locked();
  if (!ok) throw InputError("the pointer is not on the default screen of '" + display_name_ + "'");
  return Point{rx, ry};
}

void Synth::move(int x, int y) {
  std::lock_guard<std::mutex> lock(mutex_);
  check_locked();
  XTestFakeMotionEvent(conn_->get(), DefaultScreen(conn_->get()), x, y, CurrentTime);
  XFlush(conn_->get());
  check_locked();
}

void Synth::button(unsigned button, bool down) {
  std::lock_guard<std::mutex> lock(mutex_);
  check_locked();
  XTestFakeButtonEvent(conn_->get(), button, down ? True : False, CurrentTime);
  XFlush(conn_->get());
  check_locked();
}

void Synth::wheel(unsigned button, int steps) {
  std::lock_guard<std::mutex> lock(mutex_);
  check_locked();
  for (int i = 0; i < steps; ++i) {
    XTestFakeButtonEvent(conn_->get(), button, True, CurrentTime);
    XTestFakeButtonEvent(conn_->get(), button, False, CurrentTime);
  }
  XFlush(conn_->get());
  check_locked();
}

void Synth::key(const Key& key, bool down) {
  unsigned long keysym = 0;
  if (key.is_special()) {
    auto ks = keysym_for_special(key.special);
    if (!ks) throw InputError("unknown special key '" + key.special + "'");
    keysym = *ks;
  } else if (key.is_character()) {
    keysym = char_to_keysym(key.character);
  } else {
    throw InputError("a key without a name or a character cannot be typed");
  }
  const auto id = std::make_pair(key.special, key.is_special() ? char32_t(0) : key.character);

  std::lock_guard<std::mutex> lock(mutex_);
  check_locked();
  drain_events_locked();
  if (!down) {
    KeyCode code = 0;
    if (auto it = pressed_.find(id); it != pressed_.end()) {
      code = it->second;
      pressed_.erase(it);
    } else {
      // Releasing a key we never pressed: release whatever key gives it, but
      // never remap a spare keycode just for that.
      for (int i = 0; i < per_keycode_ * (max_keycode_ - min_keycode_ + 1) && !code; ++i)
        if (i % per_keycode_ < 2 &&
            (mapping_[i] == keysym || (key.is_character() && mapping_[i] != NoSymbol &&
                                       keysym_to_char(mapping_[i]) == key.character)))
          code = static_cast<KeyCode>(min_keycode_ + i / per_keycode_);
      if (!code) return;
    }
    fake_key_locked(code, false);
    XFlush(conn_->get());
    check_locked();
    return;
  }

  Stroke stroke = stroke_for_locked(keysym, key.is_special() ? 0 : key.character);
  bool add_shift = false;
  if (stroke.shift && shift_keycode_ != 0) {
    XkbStateRec state;
    add_shift = XkbGetState(conn_->get(), XkbUseCoreKbd, &state) != Success ||
                (state.mods & ShiftMask) == 0;
  }
  if (add_shift) fake_key_locked(shift_keycode_, true);
  fake_key_locked(stroke.keycode, true);
  if (add_shift) fake_key_locked(shift_keycode_, false);
  pressed_[id] = stroke.keycode;
  XFlush(conn_->get());
  check_locked();
}

}  // namespace corvalt::x11
