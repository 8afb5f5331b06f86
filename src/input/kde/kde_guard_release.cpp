#include "input/kde/kde_guard_release.h"

#include <wayland-client.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "fake-input-client-protocol.h"

namespace corvalt {

namespace {

// Keys came with version 4.
constexpr std::uint32_t kKeysVersion = 4;

class KdeRelease : public HeldInputRelease {
 public:
  explicit KdeRelease(const std::string& display)
      : display_(wl_display_connect(display.empty() ? nullptr : display.c_str())) {
    if (!display_) throw std::runtime_error("cannot connect to the Wayland display");
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    wl_display_roundtrip(display_);
    if (!fake_) {
      disconnect();
      throw std::runtime_error(
          "KWin grants this program no fake input (no desktop file with "
          "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input names it)");
    }
    // Now, so that the releases later need no answer from KWin first.
    org_kde_kwin_fake_input_authenticate(fake_, "Corvalt",
                                         "lets go of what Corvalt held when it ended abruptly");
    wl_display_roundtrip(display_);
  }
  ~KdeRelease() override { disconnect(); }

  void release(const HeldInput& held) override {
    // Both kinds of code are Linux (evdev) codes, as the window sent them.
    for (std::uint32_t code : held.buttons) org_kde_kwin_fake_input_button(fake_, code, 0);
    if (version_ >= kKeysVersion)
      for (std::uint32_t code : held.keys) org_kde_kwin_fake_input_keyboard_key(fake_, code, 0);
    wl_display_roundtrip(display_);
  }

 private:
  void disconnect() {
    if (fake_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(fake_));
    if (registry_) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
  }

  static void on_global(void* data, wl_registry* registry, std::uint32_t name,
                        const char* interface, std::uint32_t version) {
    auto* self = static_cast<KdeRelease*>(data);
    if (std::string_view(interface) != org_kde_kwin_fake_input_interface.name || self->fake_)
      return;
    self->version_ = std::min(version, kKeysVersion);
    self->fake_ = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, self->version_));
  }
  static void on_global_remove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  org_kde_kwin_fake_input* fake_ = nullptr;
  std::uint32_t version_ = 0;
};

}  // namespace

std::unique_ptr<HeldInputRelease> open_kde_release(const std::string& display) {
  return std::make_unique<KdeRelease>(display);
}

}  // namespace corvalt
