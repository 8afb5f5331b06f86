#pragma once

#include <cstdint>
#include <memory>

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;

namespace corvalt::kde {

// KWin's fake input (org_kde_kwin_fake_input) on a Wayland connection of its
// own: pointer and key events that KWin takes as if from a device of the
// seat. KWin offers the interface only to a program that a desktop file
// grants it (X-KDE-Wayland-Interfaces, matched by the program's executable
// path); to any other it is not there at all. Requests go out at once;
// failures are thrown as InputError. Not thread-safe.
class FakeInput {
 public:
  // The fake input of the display `display_name` names (nullptr:
  // $WAYLAND_DISPLAY), authenticated; nullptr when KWin does not offer it
  // to this program. Throws InputError when the display cannot be reached.
  static std::unique_ptr<FakeInput> open(const char* display_name);
  ~FakeInput();
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;

  // Version 3 brought absolute motion, 4 keys.
  bool moves_absolutely() const { return version_ >= 3; }
  bool types_keys() const { return version_ >= 4; }

  void motion(double dx, double dy);
  // In the compositor's global (logical) coordinates.
  void motion_absolute(double x, double y);
  // `code`: the Linux button code.
  void button(std::uint32_t code, bool pressed);
  // `axis` 0 vertical, 1 horizontal; `value` in KWin's units, positive down
  // or right.
  void axis(unsigned axis, double value);
  // `code`: the Linux (evdev) key code.
  void key(std::uint32_t code, bool pressed);
  // Returns once KWin has handled everything sent so far.
  void settle();

  // Wayland callback (public for the listener table only).
  void add_global(std::uint32_t name, const char* interface, std::uint32_t version);

 private:
  explicit FakeInput(wl_display* display);
  void flush();

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  org_kde_kwin_fake_input* fake_ = nullptr;
  std::uint32_t version_ = 0;
};

}  // namespace corvalt::kde
