#include "wayland_peers.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace corvalt::test {

ProbeClient::~ProbeClient() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
}

bool ProbeClient::start(const std::string& binary, std::string* error) {
  int out[2];
  if (pipe(out) != 0) {
    *error = "no pipe";
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    unsetenv("DISPLAY");
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  reader_ = std::thread([this, fd = out[0]] { read_loop(fd); });
  if (!wait_for_line("ready")) {
    *error = "the probe client did not get keyboard focus";
    return false;
  }
  return true;
}

void ProbeClient::read_loop(int fd) {
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    std::lock_guard lock(mutex_);
    while ((nl = pending.find('\n')) != std::string::npos) {
      lines_.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
    changed_.notify_all();
  }
  close(fd);
}

bool ProbeClient::wait_for(const std::function<bool(const std::vector<std::string>&)>& done) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(lines_); });
}

bool ProbeClient::wait_for_line(const std::string& line) {
  return wait_for([&](const std::vector<std::string>& lines) {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  });
}

std::vector<std::string> ProbeClient::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

void ProbeClient::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

namespace {

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
  auto* found = static_cast<std::pair<wl_seat*, zwp_virtual_keyboard_manager_v1*>*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !found->first)
    found->first = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    found->second = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{on_global, on_global_remove};

}  // namespace

UserKeyboard::UserKeyboard(const std::string& layout) {
  display_ = wl_display_connect(nullptr);
  if (!display_) throw std::runtime_error("no compositor");
  std::pair<wl_seat*, zwp_virtual_keyboard_manager_v1*> found{};
  wl_registry* registry = wl_display_get_registry(display_);
  wl_registry_add_listener(registry, &kRegistry, &found);
  wl_display_roundtrip(display_);
  wl_registry_destroy(registry);
  seat_ = found.first;
  manager_ = found.second;
  if (!seat_ || !manager_) throw std::runtime_error("no virtual keyboard manager");
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);

  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  const xkb_rule_names names{"evdev", "pc105", layout.c_str(), "", ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) throw std::runtime_error("no keymap for layout " + layout);
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  const std::size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("user-keymap", MFD_CLOEXEC);
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("ftruncate");
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  std::memcpy(map, text, size);
  munmap(map, size);
  zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<std::uint32_t>(size));
  close(fd);
  std::free(text);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  wl_display_roundtrip(display_);
}

UserKeyboard::~UserKeyboard() {
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
  if (seat_) wl_seat_destroy(seat_);
  if (display_) {
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
  }
}

void UserKeyboard::tap(std::uint32_t evdev_code) {
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, evdev_code, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, evdev_code, WL_KEYBOARD_KEY_STATE_RELEASED);
  wl_display_roundtrip(display_);
}

namespace {

void on_pointer_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    *static_cast<zwlr_virtual_pointer_manager_v1**>(data) =
        static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
const wl_registry_listener kPointerRegistry{on_pointer_global, on_global_remove};

}  // namespace

UserPointer::UserPointer() {
  display_ = wl_display_connect(nullptr);
  if (!display_) throw std::runtime_error("no compositor");
  wl_registry* registry = wl_display_get_registry(display_);
  wl_registry_add_listener(registry, &kPointerRegistry, &manager_);
  wl_display_roundtrip(display_);
  wl_registry_destroy(registry);
  if (!manager_) throw std::runtime_error("no virtual pointer manager");
  pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, nullptr);
  wl_display_roundtrip(display_);
}

UserPointer::~UserPointer() {
  if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
  if (manager_) zwlr_virtual_pointer_manager_v1_destroy(manager_);
  if (display_) {
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
  }
}

}  // namespace corvalt::test
