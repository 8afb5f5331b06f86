#include "input/windows/windows_input_service.h"

#include <windows.h>

#include <array>

#include "input/windows/windows_hooks.h"
#include "input/windows/windows_keys.h"
#include "input/windows/windows_send.h"

namespace corvalt {
namespace {

using windows::HookEvent;
using windows::HookThread;
using windows::Sender;

class WindowsMouse : public SyntheticMouse {
 public:
  explicit WindowsMouse(std::shared_ptr<Sender> sender) : sender_(std::move(sender)) {}
  Point position() override { return sender_->pointer(); }
  void set_position(int x, int y) override { sender_->move(x, y); }
  void click(MouseButton b) override {
    sender_->button(b, true);
    sender_->button(b, false);
  }
  void press(MouseButton b) override { sender_->button(b, true); }
  void release(MouseButton b) override { sender_->button(b, false); }
  void scroll(int dx, int dy) override { sender_->wheel(dx, dy); }
  // The end of a run: nothing it pressed stays down.
  void settle() override { sender_->release_buttons(); }

 private:
  std::shared_ptr<Sender> sender_;
};

class WindowsKeyboard : public SyntheticKeyboard {
 public:
  explicit WindowsKeyboard(std::shared_ptr<Sender> sender) : sender_(std::move(sender)) {}
  void press(const Key& key) override { sender_->key(key, true); }
  void release(const Key& key) override { sender_->key(key, false); }
  void settle() override { sender_->release_keys(); }

 private:
  std::shared_ptr<Sender> sender_;
};

// Turns the keyboard hook's virtual keys into keys: a special key by its
// name, any other by the character it types under the Shift and AltGr state
// of the moment (Ctrl alone leaves the character as it is, as X11 reports
// it). Lives on the hook's thread.
class KeyTranslator {
 public:
  Key translate(const HookEvent& e, bool down) {
    Key key;
    key.synthetic = e.injected;
    key.server_time = e.time_ms;
    if (e.code == VK_PACKET) {
      key.character = unicode_unit(static_cast<wchar_t>(e.scan), down);
      return key;
    }
    track_modifier(e.code, down);
    key.special = windows::special_for_virtual_key(e.code);
    if (key.is_special()) return key;
    BYTE state[256] = {};
    if (shift_) state[VK_SHIFT] = 0x80;
    if (alt_gr_) state[VK_CONTROL] = state[VK_MENU] = 0x80;
    wchar_t out[8];
    HWND front = GetForegroundWindow();
    HKL layout = GetKeyboardLayout(front ? GetWindowThreadProcessId(front, nullptr) : 0);
    // Flag 4: leave the kernel's dead-key state alone.
    const int n = ToUnicodeEx(e.code, e.scan, state, out, 8, 4, layout);
    if (n == 1 && out[0] >= 0x20 && out[0] != 0x7f) key.character = out[0];
    return key;
  }

 private:
  void track_modifier(std::uint32_t vk, bool down) {
    if (vk == VK_LSHIFT || vk == VK_RSHIFT || vk == VK_SHIFT)
      (vk == VK_RSHIFT ? shift_r_ : shift_l_) = down;
    if (vk == VK_RMENU) alt_gr_ = down;
    shift_ = shift_l_ || shift_r_;
  }
  // A character typed as Unicode comes as one or two UTF-16 units.
  char32_t unicode_unit(wchar_t unit, bool down) {
    wchar_t& high = down ? high_down_ : high_up_;
    if (unit >= 0xd800 && unit < 0xdc00) {
      high = unit;
      return 0;
    }
    if (unit >= 0xdc00 && unit < 0xe000) {
      const wchar_t h = high;
      high = 0;
      if (!h) return 0;
      return 0x10000 + ((static_cast<char32_t>(h) - 0xd800) << 10) + (unit - 0xdc00);
    }
    return unit;
  }

  bool shift_l_ = false, shift_r_ = false, shift_ = false, alt_gr_ = false;
  wchar_t high_down_ = 0, high_up_ = 0;
};

bool is_key_down(std::uintptr_t message) {
  return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

class WindowsInputService : public InputService {
 public:
  std::unique_ptr<SyntheticMouse> create_mouse() override {
    return std::make_unique<WindowsMouse>(sender_);
  }
  std::unique_ptr<SyntheticKeyboard> create_keyboard() override {
    return std::make_unique<WindowsKeyboard>(sender_);
  }

  std::unique_ptr<Listener> listen_keyboard(KeyboardHandlers h) override {
    auto translator = std::make_shared<KeyTranslator>();
    return std::make_unique<HookThread>(HookThread::Kind::Keyboard,
                                        [h = std::move(h), translator](const HookEvent& e) {
                                          // The program's own keys (a run pressing the hotkey's
                                          // key, a playback) neither fire the hotkey nor go into a
                                          // recording.
                                          if (e.own) return;
                                          const bool down = is_key_down(e.message);
                                          const Key key = translator->translate(e, down);
                                          // The second half of a character in two units says it.
                                          if (e.code == VK_PACKET && !key.is_character()) return;
                                          const auto& fn = down ? h.on_press : h.on_release;
                                          if (fn) fn(key);
                                        });
  }

  std::unique_ptr<Listener> listen_mouse(MouseHandlers h) override {
    // Wheel movement in units smaller than a step (precise wheels, touch
    // pads) adds up to whole steps.
    auto partial = std::make_shared<std::array<int, 2>>();
    return std::make_unique<HookThread>(
        HookThread::Kind::Mouse, [h = std::move(h), partial](const HookEvent& e) {
          if (h.on_event_time) h.on_event_time(e.time_ms);
          const auto m = static_cast<UINT>(e.message);
          if (m == WM_MOUSEMOVE) {
            if (h.on_move) h.on_move(e.x, e.y);
            return;
          }
          if (m == WM_MOUSEWHEEL || m == WM_MOUSEHWHEEL) {
            const bool vertical = m == WM_MOUSEWHEEL;
            int& sum = (*partial)[vertical ? 1 : 0];
            sum += static_cast<short>(HIWORD(e.code));
            const int steps = sum / WHEEL_DELTA;
            sum -= steps * WHEEL_DELTA;
            if (steps != 0 && h.on_scroll)
              h.on_scroll(e.x, e.y, vertical ? 0 : steps, vertical ? steps : 0);
            return;
          }
          unsigned button = 0;
          bool pressed = false;
          switch (m) {
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
              button = 1;
              pressed = m == WM_LBUTTONDOWN;
              break;
            case WM_MBUTTONDOWN:
            case WM_MBUTTONUP:
              button = 2;
              pressed = m == WM_MBUTTONDOWN;
              break;
            case WM_RBUTTONDOWN:
            case WM_RBUTTONUP:
              button = 3;
              pressed = m == WM_RBUTTONDOWN;
              break;
            case WM_XBUTTONDOWN:
            case WM_XBUTTONUP:
              button = HIWORD(e.code) == XBUTTON1 ? 8 : 9;
              pressed = m == WM_XBUTTONDOWN;
              break;
            default:
              return;
          }
          if (h.on_click) h.on_click(e.x, e.y, static_cast<MouseButton>(button), pressed);
        });
  }

  // The mouse hook reports the program's own moves, as XRecord does on
  // X11; the safety stop tells them apart by where they went.
  OwnInputLog* own_input() override { return &sender_->own_input(); }

  void activate_window(std::uintptr_t window) override {
    SetForegroundWindow(reinterpret_cast<HWND>(window));
  }

 private:
  std::shared_ptr<Sender> sender_ = std::make_shared<Sender>();
};

}  // namespace

std::shared_ptr<InputService> open_windows_input_service(std::string* error) {
  // A service (or a session without a desktop) has nowhere to send input.
  if (!GetSystemMetrics(SM_CXVIRTUALSCREEN)) {
    if (error) *error = "There is no desktop to send input to";
    return nullptr;
  }
  return std::make_shared<WindowsInputService>();
}

}  // namespace corvalt
