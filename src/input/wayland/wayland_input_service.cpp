#include "input/wayland/wayland_input_service.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "input/input_guard.h"
#include "input/own_input.h"
#include "input/wayland/typing_keymap.h"
#include "input/wayland_client/client_devices.h"
#include "input/xkb/keysyms.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace corvalt {

namespace {

// One output of the compositor's layout, in layout coordinates.
struct Output {
  wl_output* proxy = nullptr;
  std::uint32_t name = 0;
  int x = 0, y = 0;
  int mode_width = 0, mode_height = 0;
  int scale = 1;
};

// The connection, the two virtual devices and the keymap they type with,
// shared by the service's mice and keyboards. Every public operation takes
// the lock, reads what the compositor sent, and throws InputError on failure.
class Session {
 public:
  explicit Session(const char* display_name) {
    display_ = wl::connect_display(display_name);
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // Globals, then what they announce (output geometry, seat capabilities),
    // then the seat keyboard's keymap.
    for (int i = 0; i < 3; ++i)
      if (wl_display_roundtrip(display_) < 0) {
        cleanup();
        throw InputError("the Wayland compositor closed the connection");
      }
    std::string missing;
    if (!pointer_manager_) missing = "zwlr_virtual_pointer_manager_v1";
    if (!keyboard_manager_)
      missing += (missing.empty() ? "" : " and ") + std::string("zwp_virtual_keyboard_manager_v1");
    if (!seat_) missing += (missing.empty() ? "" : " and ") + std::string("a seat");
    if (!missing.empty()) {
      cleanup();
      throw InputError("the Wayland compositor does not offer " + missing +
                       " (only wlroots compositors such as sway offer virtual input devices)");
    }
    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointer_manager_, seat_);
    flush_locked();
  }

  ~Session() {
    std::lock_guard lock(mutex_);
    // Nothing a run pressed stays held once the service goes.
    if (keyboard_ && wl_display_get_error(display_) == 0) {
      for (const auto& [id, code] : pressed_) send_key_locked(code, false);
      wl_display_roundtrip(display_);
      if (guard_)
        for (std::uint32_t code : unsent_releases_) guard_->note_key(code, false);
    }
    cleanup();
  }

  void move_to(int x, int y) {
    std::lock_guard lock(mutex_);
    begin_locked();
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const Output& o : outputs_) {
      if (o.mode_width <= 0 || o.mode_height <= 0) continue;
      const int scale = std::max(1, o.scale);
      left = std::min(left, o.x);
      top = std::min(top, o.y);
      right = std::max(right, o.x + o.mode_width / scale);
      bottom = std::max(bottom, o.y + o.mode_height / scale);
    }
    if (left == INT_MAX) throw InputError("the Wayland compositor reports no output");
    // Absolute motion spans the layout's extent; a point outside it stays on
    // its edge, as the pointer would.
    const int width = right - left, height = bottom - top;
    const auto ax = static_cast<std::uint32_t>(std::clamp(x - left, 0, width - 1));
    const auto ay = static_cast<std::uint32_t>(std::clamp(y - top, 0, height - 1));
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, now_ms(), ax, ay,
                                            static_cast<std::uint32_t>(width),
                                            static_cast<std::uint32_t>(height));
    zwlr_virtual_pointer_v1_frame(pointer_);
    flush_locked();
  }

  void move_by(int dx, int dy) {
    std::lock_guard lock(mutex_);
    begin_locked();
    zwlr_virtual_pointer_v1_motion(pointer_, now_ms(), wl_fixed_from_int(dx),
                                   wl_fixed_from_int(dy));
    zwlr_virtual_pointer_v1_frame(pointer_);
    flush_locked();
  }

  // Where the pointer is, where the compositor has a layer shell: a
  // transparent surface over each output for a moment, and the place where
  // the pointer enters it. Nothing elsewhere, or when no answer comes.
  std::optional<Point> locate() {
    std::lock_guard lock(mutex_);
    begin_locked();
    if (!compositor_ || !shm_ || !layer_shell_ || !seat_pointer_) return std::nullopt;
    entered_.reset();
    for (Output& o : outputs_) {
      Probe probe{&o, wl_compositor_create_surface(compositor_)};
      probe.layer = zwlr_layer_shell_v1_get_layer_surface(layer_shell_, probe.surface, o.proxy,
                                                          kOverlayLayer, "corvalt-locate");
      zwlr_layer_surface_v1_add_listener(probe.layer, &kLayerListener, this);
      zwlr_layer_surface_v1_set_anchor(probe.layer, kAllEdges);
      zwlr_layer_surface_v1_set_exclusive_zone(probe.layer, -1);
      zwlr_layer_surface_v1_set_keyboard_interactivity(probe.layer, 0);
      wl_surface_commit(probe.surface);
      probes_.push_back(probe);
    }
    wl_display_roundtrip(display_);  // the configures
    for (Probe& probe : probes_) {
      if (!probe.serial || probe.width == 0 || probe.height == 0) continue;
      zwlr_layer_surface_v1_ack_configure(probe.layer, *probe.serial);
      // Zeros from the start: fully transparent.
      const int stride = static_cast<int>(probe.width) * 4;
      const int size = stride * static_cast<int>(probe.height);
      const int fd = memfd_create("corvalt-locate", MFD_CLOEXEC);
      if (fd < 0 || ftruncate(fd, size) != 0) {
        if (fd >= 0) close(fd);
        continue;
      }
      wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, size);
      probe.buffer =
          wl_shm_pool_create_buffer(pool, 0, static_cast<int>(probe.width),
                                    static_cast<int>(probe.height), stride, WL_SHM_FORMAT_ARGB8888);
      wl_shm_pool_destroy(pool);
      close(fd);
      wl_surface_attach(probe.surface, probe.buffer, 0, 0);
      wl_surface_commit(probe.surface);
    }
    wl_display_roundtrip(display_);
    // A motion by nothing makes the compositor look again at what is under
    // the pointer, should the new surface not have done so.
    for (int i = 0; i < 3 && !entered_; ++i) {
      zwlr_virtual_pointer_v1_motion(pointer_, now_ms(), 0, 0);
      zwlr_virtual_pointer_v1_frame(pointer_);
      wl_display_roundtrip(display_);
    }
    for (Probe& probe : probes_) {
      zwlr_layer_surface_v1_destroy(probe.layer);
      wl_surface_destroy(probe.surface);
      if (probe.buffer) wl_buffer_destroy(probe.buffer);
    }
    probes_.clear();
    // The surface under the pointer gets it back now, not with the next
    // move, which would otherwise go to the vanishing probe.
    wl_display_roundtrip(display_);
    zwlr_virtual_pointer_v1_motion(pointer_, now_ms(), 0, 0);
    zwlr_virtual_pointer_v1_frame(pointer_);
    wl_display_roundtrip(display_);
    check_locked();
    return entered_;
  }

  void button(unsigned x11_button, bool down) {
    std::lock_guard lock(mutex_);
    // Noted before it is sent, so the window never meets it first.
    own_input_.note_button_anywhere(static_cast<int>(x11_button), down);
    begin_locked();
    // A release reaches the guard once it is on its way (see flush_locked).
    if (guard_ && down) guard_->note_button(wl::linux_button(x11_button), true);
    zwlr_virtual_pointer_v1_button(
        pointer_, now_ms(), wl::linux_button(x11_button),
        down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    flush_locked();
    if (guard_ && !down) guard_->note_button(wl::linux_button(x11_button), false);
  }

  // `steps` wheel steps on one axis, one frame each, as a wheel sends them.
  // Positive steps scroll down or right.
  void wheel(std::uint32_t axis, int steps) {
    std::lock_guard lock(mutex_);
    begin_locked();
    const int step = steps > 0 ? 1 : -1;
    for (int i = 0; i != steps; i += step) {
      zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
      zwlr_virtual_pointer_v1_axis_discrete(pointer_, now_ms(), axis, wl_fixed_from_int(15 * step),
                                            step);
      zwlr_virtual_pointer_v1_frame(pointer_);
    }
    flush_locked();
  }

  void key(const Key& key, bool down) {
    std::uint32_t keysym = 0;
    char32_t character = 0;
    if (key.is_special()) {
      auto ks = xkb::keysym_for_special(key.special);
      if (!ks) throw InputError("unknown special key '" + key.special + "'");
      keysym = static_cast<std::uint32_t>(*ks);
    } else if (key.is_character()) {
      character = key.character;
      keysym = static_cast<std::uint32_t>(xkb::char_to_keysym(character));
    } else {
      throw InputError("a key without a name or a character cannot be typed");
    }
    const auto id = std::make_pair(key.special, character);

    std::lock_guard lock(mutex_);
    begin_locked();
    prepare_keymap_locked();
    if (!down) {
      std::uint32_t code = 0;
      auto it = pressed_.find(id);
      // A key pressed under another of its names: the same key, another level.
      if (it == pressed_.end())
        it = std::find_if(pressed_.begin(), pressed_.end(), [&](const auto& p) {
          return typing_->key_gives(p.second, keysym, character);
        });
      if (it != pressed_.end()) {
        code = it->second;
        pressed_.erase(it);
      } else {
        // Releasing a key we never pressed: release whatever key gives it,
        // but never give a spare key a keysym just for that.
        code = typing_->plain_key_for(keysym, character);
        if (!code) return;
      }
      send_key_locked(code, false);
      flush_locked();
      return;
    }

    auto stroke = typing_->stroke_for(keysym, character);
    if (!stroke) {
      std::vector<std::uint32_t> held;
      for (const auto& [other, code] : pressed_) held.push_back(code);
      stroke = TypingKeymap::Stroke{typing_->add_spare(keysym, held)};
      upload_keymap_locked();
    }
    if (stroke->shift) send_key_locked(typing_->shift_key(), true);
    if (stroke->level3) send_key_locked(typing_->level3_key(), true);
    send_key_locked(stroke->keycode, true);
    if (stroke->level3) send_key_locked(typing_->level3_key(), false);
    if (stroke->shift) send_key_locked(typing_->shift_key(), false);
    pressed_[id] = stroke->keycode;
    flush_locked();
  }

  OwnInputLog& own_input() { return own_input_; }

  // Every press and release is noted to `guard` before it is sent.
  void set_guard(std::shared_ptr<InputGuard> guard) {
    std::lock_guard lock(mutex_);
    guard_ = std::move(guard);
  }

 private:
  using TypingKeymap = wl::TypingKeymap;

  OwnInputLog own_input_;

  static std::uint32_t now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }

  void check_locked() {
    if (wl_display_get_error(display_) != 0)
      throw InputError("the connection to the Wayland compositor was lost");
  }

  // Takes in whatever the compositor sent (a new keymap, a new output).
  void begin_locked() {
    check_locked();
    wl::dispatch_pending(display_);
    check_locked();
  }

  void flush_locked() {
    while (wl_display_flush(display_) < 0) {
      if (errno != EAGAIN) break;
      // The compositor is behind; wait until it takes more.
      pollfd p{wl_display_get_fd(display_), POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) break;
    }
    // Key releases reach the guard only once they are on their way: one
    // noted before a kill kept it from going would leave the key held.
    if (guard_)
      for (std::uint32_t code : unsent_releases_) guard_->note_key(code, false);
    unsent_releases_.clear();
    check_locked();
  }

  // The keymap follows the user's: when their layout changed and no key of
  // ours is held, typing starts again from the new one.
  void prepare_keymap_locked() {
    if (user_keymap_.empty()) user_keymap_ = default_keymap();
    if (!typing_ || (typing_->base_text() != user_keymap_ && pressed_.empty())) {
      typing_ = std::make_unique<TypingKeymap>(user_keymap_);
      if (!keyboard_)
        keyboard_ =
            zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboard_manager_, seat_);
    }
    // Again when the compositor may have put another keymap on our keyboard
    // (sway's reload gives every keyboard the configured one, and the
    // characters on spare keys would come out blank).
    upload_keymap_locked();
  }

  // The layout the environment names (XKB_DEFAULT_LAYOUT and the rest), for
  // a seat that has no keyboard to take the layout from.
  static std::string default_keymap() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) throw InputError("cannot create an xkbcommon context");
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::string text;
    if (keymap) {
      char* s = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
      if (s) text = s;
      std::free(s);
      xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    if (text.empty()) throw InputError("no keyboard layout can be built from the XKB settings");
    return text;
  }

  void upload_keymap_locked() {
    const std::string& text = typing_->text();
    if (text == uploaded_) return;
    const int fd = memfd_create("corvalt-keymap", MFD_CLOEXEC);
    if (fd < 0) throw InputError(std::string("cannot pass a keymap: ") + std::strerror(errno));
    const std::size_t size = text.size() + 1;  // with its terminating NUL
    bool written = ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (written) {
      void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      written = map != MAP_FAILED;
      if (written) {
        std::memcpy(map, text.c_str(), size);
        munmap(map, size);
      }
    }
    if (!written) {
      close(fd);
      throw InputError("cannot pass a keymap to the compositor");
    }
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    close(fd);
    uploaded_ = text;
    sent_modifiers_ = {};
    ours_.insert(text);
  }

  void send_key_locked(std::uint32_t keycode, bool down) {
    if (guard_ && down) guard_->note_key(keycode, true);
    if (guard_ && !down) unsent_releases_.push_back(keycode);
    zwp_virtual_keyboard_v1_key(
        keyboard_, now_ms(), keycode - 8,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    typing_->note_key(keycode, down);
    // The compositor takes a virtual keyboard's keys as they come and
    // leaves its modifier state to the client: a Shift or AltGr pressed
    // here counts only once it is sent as a modifier state as well.
    const auto mods = typing_->modifiers();
    if (mods != sent_modifiers_) {
      zwp_virtual_keyboard_v1_modifiers(keyboard_, mods.depressed, mods.latched, mods.locked,
                                        mods.group);
      sent_modifiers_ = mods;
    }
  }

  void cleanup() {
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (pointer_manager_) zwlr_virtual_pointer_manager_v1_destroy(pointer_manager_);
    if (keyboard_manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboard_manager_));
    if (seat_keyboard_) wl_keyboard_destroy(seat_keyboard_);
    if (seat_pointer_) wl_pointer_destroy(seat_pointer_);
    if (layer_shell_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layer_shell_));
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    for (Output& o : outputs_) wl_output_destroy(o.proxy);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) {
      wl_display_flush(display_);
      wl_display_disconnect(display_);
    }
    keyboard_ = nullptr;
    pointer_ = nullptr;
    pointer_manager_ = nullptr;
    keyboard_manager_ = nullptr;
    seat_keyboard_ = nullptr;
    seat_pointer_ = nullptr;
    layer_shell_ = nullptr;
    shm_ = nullptr;
    compositor_ = nullptr;
    outputs_.clear();
    seat_ = nullptr;
    registry_ = nullptr;
    display_ = nullptr;
  }

  // The registry: the first seat, every output, the two managers.
  static void on_global(void* data, wl_registry* registry, std::uint32_t name,
                        const char* interface, std::uint32_t version) {
    auto* self = static_cast<Session*>(data);
    const std::string_view iface(interface);
    if (iface == wl_seat_interface.name && !self->seat_) {
      self->seat_ = static_cast<wl_seat*>(
          wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
      wl_seat_add_listener(self->seat_, &kSeatListener, self);
    } else if (iface == wl_output_interface.name) {
      Output o;
      o.name = name;
      o.proxy = static_cast<wl_output*>(
          wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
      self->outputs_.push_back(o);
      wl_output_add_listener(o.proxy, &kOutputListener, self);
    } else if (iface == zwlr_virtual_pointer_manager_v1_interface.name) {
      self->pointer_manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
          registry, name, &zwlr_virtual_pointer_manager_v1_interface, std::min(version, 2u)));
    } else if (iface == zwp_virtual_keyboard_manager_v1_interface.name) {
      self->keyboard_manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
          wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (iface == wl_compositor_interface.name) {
      self->compositor_ = static_cast<wl_compositor*>(
          wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
    } else if (iface == wl_shm_interface.name) {
      self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (iface == zwlr_layer_shell_v1_interface.name) {
      self->layer_shell_ = static_cast<zwlr_layer_shell_v1*>(
          wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
    }
  }

  static void on_global_remove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<Session*>(data);
    auto gone = std::find_if(self->outputs_.begin(), self->outputs_.end(),
                             [&](const Output& o) { return o.name == name; });
    if (gone == self->outputs_.end()) return;
    wl_output_destroy(gone->proxy);
    self->outputs_.erase(gone);
  }

  Output* output_of(wl_output* proxy) {
    for (Output& o : outputs_)
      if (o.proxy == proxy) return &o;
    return nullptr;
  }

  static void on_geometry(void* data, wl_output* proxy, std::int32_t x, std::int32_t y,
                          std::int32_t, std::int32_t, std::int32_t, const char*, const char*,
                          std::int32_t) {
    if (Output* o = static_cast<Session*>(data)->output_of(proxy)) {
      o->x = x;
      o->y = y;
    }
  }

  static void on_mode(void* data, wl_output* proxy, std::uint32_t flags, std::int32_t width,
                      std::int32_t height, std::int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    if (Output* o = static_cast<Session*>(data)->output_of(proxy)) {
      o->mode_width = width;
      o->mode_height = height;
    }
  }

  static void on_output_done(void*, wl_output*) {}

  static void on_scale(void* data, wl_output* proxy, std::int32_t factor) {
    if (Output* o = static_cast<Session*>(data)->output_of(proxy)) o->scale = factor;
  }

  static void on_capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto* self = static_cast<Session*>(data);
    const bool has_keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (has_keyboard && !self->seat_keyboard_) {
      self->seat_keyboard_ = wl_seat_get_keyboard(seat);
      wl_keyboard_add_listener(self->seat_keyboard_, &kKeyboardListener, self);
    } else if (!has_keyboard && self->seat_keyboard_) {
      wl_keyboard_destroy(self->seat_keyboard_);
      self->seat_keyboard_ = nullptr;
    }
    const bool has_pointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (has_pointer && !self->seat_pointer_) {
      self->seat_pointer_ = wl_seat_get_pointer(seat);
      wl_pointer_add_listener(self->seat_pointer_, &kPointerListener, self);
    } else if (!has_pointer && self->seat_pointer_) {
      wl_pointer_destroy(self->seat_pointer_);
      self->seat_pointer_ = nullptr;
    }
  }

  // The seat's pointer tells this client only about its own surfaces: the
  // probes of locate().
  static void on_pointer_enter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface,
                               wl_fixed_t x, wl_fixed_t y) {
    auto* self = static_cast<Session*>(data);
    for (const Probe& probe : self->probes_)
      if (probe.surface == surface)
        self->entered_ =
            Point{probe.output->x + wl_fixed_to_int(x), probe.output->y + wl_fixed_to_int(y)};
  }
  static void on_pointer_leave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
  static void on_pointer_motion(void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
  static void on_pointer_button(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t,
                                std::uint32_t) {}
  static void on_pointer_axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
  static void on_pointer_frame(void*, wl_pointer*) {}
  static void on_pointer_axis_source(void*, wl_pointer*, std::uint32_t) {}
  static void on_pointer_axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
  static void on_pointer_axis_discrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
  static constexpr wl_pointer_listener kPointerListener{
      on_pointer_enter,       on_pointer_leave,     on_pointer_motion,
      on_pointer_button,      on_pointer_axis,      on_pointer_frame,
      on_pointer_axis_source, on_pointer_axis_stop, on_pointer_axis_discrete};

  static void on_layer_configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                                 std::uint32_t width, std::uint32_t height) {
    for (Probe& probe : static_cast<Session*>(data)->probes_)
      if (probe.layer == layer) {
        probe.serial = serial;
        probe.width = width;
        probe.height = height;
      }
  }
  static void on_layer_closed(void*, zwlr_layer_surface_v1*) {}
  static constexpr zwlr_layer_surface_v1_listener kLayerListener{on_layer_configure,
                                                                 on_layer_closed};

  static void on_seat_name(void*, wl_seat*, const char*) {}

  // The seat's keymap, sent whenever the keyboard in use changes: the
  // user's layout, unless it is one of ours coming back.
  static void on_keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                        std::uint32_t size) {
    auto* self = static_cast<Session*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
      void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        std::string text(static_cast<const char*>(map),
                         strnlen(static_cast<const char*>(map), size));
        munmap(map, size);
        // A keymap not ours may also mean that the compositor replaced ours
        // on the virtual keyboard: it is uploaded again before the next key.
        if (!text.empty() && !self->ours_.contains(text)) {
          self->user_keymap_ = std::move(text);
          self->uploaded_.clear();
        }
      }
    }
    close(fd);
  }

  static void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
  static void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
  static void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t) {}
  static void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                           std::uint32_t, std::uint32_t) {}
  static void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

  static constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};
  static void on_output_name(void*, wl_output*, const char*) {}
  static constexpr wl_output_listener kOutputListener{on_geometry, on_mode,        on_output_done,
                                                      on_scale,    on_output_name, on_output_name};
  static constexpr wl_seat_listener kSeatListener{on_capabilities, on_seat_name};
  static constexpr wl_keyboard_listener kKeyboardListener{on_keymap, on_enter,     on_leave,
                                                          on_key,    on_modifiers, on_repeat_info};

  std::mutex mutex_;
  std::shared_ptr<InputGuard> guard_;
  std::vector<std::uint32_t> unsent_releases_;  // for the guard, once flushed
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* seat_keyboard_ = nullptr;
  wl_pointer* seat_pointer_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  zwlr_layer_shell_v1* layer_shell_ = nullptr;
  // The surfaces of a locate() under way, and where the pointer entered one.
  static constexpr std::uint32_t kOverlayLayer = 3;
  static constexpr std::uint32_t kAllEdges = 1 | 2 | 4 | 8;
  struct Probe {
    Output* output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wl_buffer* buffer = nullptr;
    std::optional<std::uint32_t> serial;
    std::uint32_t width = 0, height = 0;
  };
  std::vector<Probe> probes_;
  std::optional<Point> entered_;
  std::vector<Output> outputs_;
  zwlr_virtual_pointer_manager_v1* pointer_manager_ = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboard_manager_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;  // made at the first key

  std::string user_keymap_;     // the latest keymap of the user's keyboards
  std::set<std::string> ours_;  // every keymap we uploaded
  std::string uploaded_;        // the one the virtual keyboard has now
  TypingKeymap::Modifiers sent_modifiers_;
  std::unique_ptr<TypingKeymap> typing_;
  // Which key each pressed key went down on, so that its release matches
  // even if the keymap changed in between, or names the key by another of
  // its levels.
  std::map<std::pair<std::string, char32_t>, std::uint32_t> pressed_;
};

}  // namespace

std::shared_ptr<InputService> open_wayland_input_service(const char* display_name,
                                                         std::string* error) {
  try {
    auto session = std::make_shared<Session>(display_name);
    session->set_guard(start_input_guard("wayland", display_name ? display_name : ""));
    return std::make_shared<wl::ClientInputService<Session>>(
        std::move(session), "bind 'corvalt --toggle' to a shortcut of the desktop instead");
  } catch (const InputError& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

}  // namespace corvalt
