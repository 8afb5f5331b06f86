#include "input/windows/windows_send.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "input/input_service.h"
#include "input/windows/windows_input_service.h"

namespace corvalt::windows {
namespace {

void send_inputs(std::vector<INPUT>& inputs) {
  if (inputs.empty()) return;
  for (INPUT& in : inputs) {
    if (in.type == INPUT_MOUSE)
      in.mi.dwExtraInfo = WINDOWS_OWN_INPUT_TAG;
    else
      in.ki.dwExtraInfo = WINDOWS_OWN_INPUT_TAG;
  }
  const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  // Another desktop's window in front (UAC, a locked screen) blocks input.
  if (sent != inputs.size())
    throw InputError("Windows did not take the synthetic input (error " +
                     std::to_string(GetLastError()) + ")");
}

INPUT mouse_input(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = dx;
  in.mi.dy = dy;
  in.mi.mouseData = data;
  in.mi.dwFlags = flags;
  return in;
}

INPUT key_input(WORD vk, WORD scan, DWORD flags) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = scan;
  in.ki.dwFlags = flags;
  return in;
}

// The layout of the window that takes the keys.
HKL focused_layout() {
  if (HWND front = GetForegroundWindow())
    if (HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(front, nullptr))) return layout;
  return GetKeyboardLayout(0);
}

// A normalised absolute coordinate (0..65535 across the virtual desktop)
// that Windows turns back into exactly `pixel`.
LONG normalised(int pixel, int origin, int extent) {
  if (extent <= 1) return 0;
  const long long offset = static_cast<long long>(pixel) - origin;
  return static_cast<LONG>((offset * 65536 + extent - 1) / extent);
}

const VirtualKey kShift{VK_LSHIFT, 0x2a, false};
const VirtualKey kCtrl{VK_LCONTROL, 0x1d, false};
const VirtualKey kAltGr{VK_RMENU, 0x38, true};

}  // namespace

Point Sender::pointer() {
  POINT p;
  if (!GetCursorPos(&p)) throw InputError("The pointer's position cannot be read");
  return {p.x, p.y};
}

void Sender::move(int x, int y) {
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  std::vector<INPUT> in{
      mouse_input(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
                  normalised(x, left, width), normalised(y, top, height))};
  std::lock_guard lk(mutex_);
  send_inputs(in);
  own_input_.note_move({x, y});
  last_move_ = {{x, y}, std::chrono::steady_clock::now()};
}

void Sender::attach_position_locked(INPUT& in) {
  // Wine's X11 driver hears the pointer warps of a move as motion from the
  // window below, a moment later, and moves the pointer there again: a
  // button or wheel event right after a move goes with that move's place, so
  // such a late echo cannot put it elsewhere. On Windows the place is where
  // the pointer already is, and nothing moves.
  if (!last_move_ || std::chrono::steady_clock::now() - last_move_->second > kMoveGoesWith) return;
  const Point at = last_move_->first;
  in.mi.dx =
      normalised(at.x, GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN));
  in.mi.dy =
      normalised(at.y, GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
  in.mi.dwFlags |= MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
}

void Sender::button(MouseButton button, bool down) {
  DWORD flags = 0;
  DWORD data = 0;
  switch (static_cast<unsigned>(button)) {
    case 1:
      flags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
      break;
    case 2:
      flags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
      break;
    case 3:
      flags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
      break;
    case 8:  // back
    case 9:  // forward
      flags = down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
      data = static_cast<unsigned>(button) == 8 ? XBUTTON1 : XBUTTON2;
      break;
    default:
      throw InputError("Windows has no mouse button " + name(button));
  }
  std::vector<INPUT> in{mouse_input(flags, 0, 0, data)};
  std::lock_guard lk(mutex_);
  attach_position_locked(in.front());
  send_inputs(in);
  held_buttons_.erase(std::remove(held_buttons_.begin(), held_buttons_.end(), button),
                      held_buttons_.end());
  if (down) held_buttons_.push_back(button);
  POINT p{};
  GetCursorPos(&p);
  own_input_.note_button(static_cast<int>(button), down, {p.x, p.y});
}

void Sender::wheel(int dx, int dy) {
  std::vector<INPUT> in;
  for (int i = 0; i < std::abs(dy); ++i)
    in.push_back(mouse_input(MOUSEEVENTF_WHEEL, 0, 0,
                             static_cast<DWORD>(dy > 0 ? WHEEL_DELTA : -WHEEL_DELTA)));
  for (int i = 0; i < std::abs(dx); ++i)
    in.push_back(mouse_input(MOUSEEVENTF_HWHEEL, 0, 0,
                             static_cast<DWORD>(dx > 0 ? WHEEL_DELTA : -WHEEL_DELTA)));
  std::lock_guard lk(mutex_);
  if (!in.empty()) attach_position_locked(in.front());
  send_inputs(in);
}

void Sender::virtual_key_locked(const VirtualKey& key, bool down) {
  DWORD flags = key.extended ? KEYEVENTF_EXTENDEDKEY : 0;
  if (!down) flags |= KEYEVENTF_KEYUP;
  std::vector<INPUT> in{key_input(key.vk, key.scan, flags)};
  send_inputs(in);
  auto same = [&](const VirtualKey& k) { return k.vk == key.vk; };
  held_keys_.erase(std::remove_if(held_keys_.begin(), held_keys_.end(), same), held_keys_.end());
  if (down) held_keys_.push_back(key);
  own_input_.note_key(key.vk, down);
}

void Sender::units_locked(const std::vector<wchar_t>& units, bool down) {
  std::vector<INPUT> in;
  for (wchar_t u : units)
    in.push_back(key_input(0, u, KEYEVENTF_UNICODE | (down ? 0 : KEYEVENTF_KEYUP)));
  send_inputs(in);
}

Sender::Typed Sender::type_of(char32_t c) const {
  Typed typed;
  if (c <= 0xffff) {
    const SHORT found = VkKeyScanExW(static_cast<wchar_t>(c), focused_layout());
    const int level = (found >> 8) & 0xff;
    // Shift and AltGr (which Windows sees as Ctrl with Alt) are the levels a
    // key types with; a character that needs anything else goes as Unicode.
    if (found != -1 && (level & ~(1 | 2 | 4)) == 0 && (level & 6) != 2 && (level & 6) != 4) {
      if (level & 1) typed.keys.push_back(kShift);
      if (level & 6) {
        typed.keys.push_back(kCtrl);
        typed.keys.push_back(kAltGr);
      }
      const auto vk = static_cast<std::uint16_t>(found & 0xff);
      typed.keys.push_back(
          {vk, static_cast<std::uint16_t>(MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, focused_layout())),
           false});
      return typed;
    }
  }
  if (c > 0xffff) {
    const char32_t v = c - 0x10000;
    typed.units = {static_cast<wchar_t>(0xd800 + (v >> 10)),
                   static_cast<wchar_t>(0xdc00 + (v & 0x3ff))};
  } else {
    typed.units = {static_cast<wchar_t>(c)};
  }
  return typed;
}

void Sender::key(const Key& key, bool down) {
  std::lock_guard lk(mutex_);
  if (key.is_special()) {
    auto vk = virtual_key_for(key.special);
    if (!vk) throw InputError("Windows has no key named " + key.special);
    virtual_key_locked(*vk, down);
    return;
  }
  if (!key.is_character()) return;
  const char32_t c = key.character;
  if (down) {
    if (typed_.count(c)) return;  // already down
    Typed typed = type_of(c);
    Typed pressed;  // what this press adds: level keys the user's run did not hold
    for (std::size_t i = 0; i < typed.keys.size(); ++i) {
      const VirtualKey& k = typed.keys[i];
      const bool is_level_key = i + 1 < typed.keys.size();
      const bool held = std::any_of(held_keys_.begin(), held_keys_.end(),
                                    [&](const VirtualKey& h) { return h.vk == k.vk; });
      if (is_level_key && held) continue;
      virtual_key_locked(k, true);
      pressed.keys.push_back(k);
    }
    if (!typed.units.empty()) units_locked(typed.units, true);
    pressed.units = typed.units;
    typed_[c] = std::move(pressed);
    return;
  }
  auto it = typed_.find(c);
  Typed typed;
  if (it != typed_.end()) {
    typed = std::move(it->second);
    typed_.erase(it);
  } else {
    // A release of a character this sender did not press: the key (or code
    // unit) that would type it goes up, nothing of its level.
    typed = type_of(c);
    if (!typed.keys.empty()) typed.keys.erase(typed.keys.begin(), typed.keys.end() - 1);
  }
  if (!typed.units.empty()) units_locked(typed.units, false);
  for (auto k = typed.keys.rbegin(); k != typed.keys.rend(); ++k) virtual_key_locked(*k, false);
}

void Sender::release_buttons() {
  std::vector<MouseButton> held;
  {
    std::lock_guard lk(mutex_);
    held = held_buttons_;
  }
  for (auto b = held.rbegin(); b != held.rend(); ++b) button(*b, false);
}

void Sender::release_keys() {
  std::lock_guard lk(mutex_);
  for (auto& [c, typed] : typed_)
    if (!typed.units.empty()) units_locked(typed.units, false);
  typed_.clear();
  while (!held_keys_.empty()) virtual_key_locked(held_keys_.back(), false);
}

}  // namespace corvalt::windows
