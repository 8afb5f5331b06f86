#include "input/kde/fake_input.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>

#include <algorithm>
#include <string_view>

#include "fake-input-client-protocol.h"
#include "input/input_service.h"
#include "input/wayland_client/client_devices.h"

namespace corvalt::kde {

namespace {

// The newest version this file speaks: keys came with 4.
constexpr std::uint32_t kVersion = 4;

void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface,
               std::uint32_t version) {
  static_cast<FakeInput*>(data)->add_global(name, interface, version);
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener{on_global, on_global_remove};

}  // namespace

FakeInput::FakeInput(wl_display* display) : display_(display) {
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
}

FakeInput::~FakeInput() {
  // Version 4 has no destructor request: the object goes with the connection.
  if (fake_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(fake_));
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
}

std::unique_ptr<FakeInput> FakeInput::open(const char* display_name) {
  std::unique_ptr<FakeInput> fake(new FakeInput(wl::connect_display(display_name)));
  if (wl_display_roundtrip(fake->display_) < 0)
    throw InputError("the Wayland compositor closed the connection");
  if (!fake->fake_) return nullptr;
  org_kde_kwin_fake_input_authenticate(fake->fake_, "Corvalt",
                                       "repeats clicks and keys, plays macros");
  fake->settle();
  return fake;
}

void FakeInput::add_global(std::uint32_t name, const char* interface, std::uint32_t version) {
  if (std::string_view(interface) != org_kde_kwin_fake_input_interface.name || fake_) return;
  version_ = std::min(version, kVersion);
  fake_ = static_cast<org_kde_kwin_fake_input*>(
      wl_registry_bind(registry_, name, &org_kde_kwin_fake_input_interface, version_));
}

void FakeInput::motion(double dx, double dy) {
  org_kde_kwin_fake_input_pointer_motion(fake_, wl_fixed_from_double(dx), wl_fixed_from_double(dy));
  flush();
}

void FakeInput::motion_absolute(double x, double y) {
  org_kde_kwin_fake_input_pointer_motion_absolute(fake_, wl_fixed_from_double(x),
                                                  wl_fixed_from_double(y));
  flush();
}

void FakeInput::button(std::uint32_t code, bool pressed) {
  org_kde_kwin_fake_input_button(fake_, code, pressed ? 1 : 0);
  flush();
}

void FakeInput::axis(unsigned axis, double value) {
  org_kde_kwin_fake_input_axis(fake_, axis, wl_fixed_from_double(value));
  flush();
}

void FakeInput::key(std::uint32_t code, bool pressed) {
  org_kde_kwin_fake_input_keyboard_key(fake_, code, pressed ? 1 : 0);
  flush();
}

void FakeInput::flush() {
  // Events KWin sends back (none are expected) never pile up unread.
  wl::dispatch_pending(display_);
  while (wl_display_flush(display_) < 0 && errno == EAGAIN) {
    // KWin is behind; wait until it takes more.
    pollfd p{wl_display_get_fd(display_), POLLOUT, 0};
    if (poll(&p, 1, 1000) <= 0) break;
  }
  if (wl_display_get_error(display_) != 0) throw InputError("the connection to KWin was lost");
}

void FakeInput::settle() {
  if (wl_display_roundtrip(display_) < 0) throw InputError("the connection to KWin was lost");
}

}  // namespace corvalt::kde
