#include "input/wayland/wayland_guard_release.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace corvalt {

namespace {

std::uint32_t now_ms() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Any keymap will do: a release names a keycode, whatever it gives.
std::string plain_keymap() {
  std::string text;
  if (xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    if (xkb_keymap* keymap =
            xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
      if (char* s = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)) {
        text = s;
        std::free(s);
      }
      xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
  }
  return text;
}

class WaylandRelease : public HeldInputRelease {
 public:
  explicit WaylandRelease(const std::string& display)
      : display_(wl_display_connect(display.empty() ? nullptr : display.c_str())) {
    if (!display_) throw std::runtime_error("cannot connect to the Wayland display");
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    wl_display_roundtrip(display_);
    if (!seat_ || !pointer_manager_ || !keyboard_manager_) {
      disconnect();
      throw std::runtime_error("the Wayland compositor offers no virtual pointer and keyboard");
    }
    // Made now, so that it is a device of the seat before the window can go.
    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointer_manager_, seat_);
    wl_display_roundtrip(display_);
  }
  ~WaylandRelease() override { disconnect(); }

  void release(const HeldInput& held) override {
    for (std::uint32_t code : held.buttons)
      zwlr_virtual_pointer_v1_button(pointer_, now_ms(), code, WL_POINTER_BUTTON_STATE_RELEASED);
    if (!held.buttons.empty()) zwlr_virtual_pointer_v1_frame(pointer_);
    if (!held.keys.empty()) release_keys(held.keys);
    wl_display_roundtrip(display_);
  }

 private:
  void release_keys(const std::vector<std::uint32_t>& keys) {
    const std::string text = plain_keymap();
    if (text.empty()) return;
    const int fd = memfd_create("corvalt-guard-keymap", MFD_CLOEXEC);
    if (fd < 0) return;
    const std::size_t size = text.size() + 1;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        pwrite(fd, text.c_str(), size, 0) != static_cast<ssize_t>(size)) {
      close(fd);
      return;
    }
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboard_manager_, seat_);
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    close(fd);
    // The window's keycodes are xkb's, the protocol's evdev's.
    for (std::uint32_t code : keys)
      zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), code - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
  }

  void disconnect() {
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (pointer_manager_) zwlr_virtual_pointer_manager_v1_destroy(pointer_manager_);
    if (keyboard_manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboard_manager_));
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
  }

  static void on_global(void* data, wl_registry* registry, std::uint32_t name,
                        const char* interface, std::uint32_t version) {
    auto* self = static_cast<WaylandRelease*>(data);
    const std::string_view iface(interface);
    if (iface == wl_seat_interface.name && !self->seat_) {
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (iface == zwlr_virtual_pointer_manager_v1_interface.name) {
      self->pointer_manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
          registry, name, &zwlr_virtual_pointer_manager_v1_interface, std::min(version, 2u)));
    } else if (iface == zwp_virtual_keyboard_manager_v1_interface.name) {
      self->keyboard_manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
          wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
  }
  static void on_global_remove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_virtual_pointer_manager_v1* pointer_manager_ = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboard_manager_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
};

}  // namespace

std::unique_ptr<HeldInputRelease> open_wayland_release(const std::string& display) {
  return std::make_unique<WaylandRelease>(display);
}

}  // namespace corvalt
