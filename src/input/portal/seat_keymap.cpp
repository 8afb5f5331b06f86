#include "input/portal/seat_keymap.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "input/input_service.h"
#include "input/wayland_client/client_devices.h"

namespace corvalt::portal {

namespace {

SeatKeymap* self_of(void* data) {
  return static_cast<SeatKeymap*>(data);
}

void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface,
               std::uint32_t version) {
  self_of(data)->add_global(name, interface, version);
}
void on_global_remove(void* data, wl_registry*, std::uint32_t name) {
  self_of(data)->remove_global(name);
}
const wl_registry_listener kRegistryListener{on_global, on_global_remove};

void on_capabilities(void* data, wl_seat*, std::uint32_t caps) {
  self_of(data)->take_capabilities(caps);
}
void on_seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener{on_capabilities, on_seat_name};

void on_keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
               std::uint32_t size) {
  self_of(data)->take_keymap(format, fd, size);
}
void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                  std::uint32_t) {}
void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboardListener{on_keymap, on_enter,     on_leave,
                                             on_key,    on_modifiers, on_repeat_info};

void on_geometry(void* data, wl_output* proxy, std::int32_t x, std::int32_t y, std::int32_t,
                 std::int32_t, std::int32_t, const char*, const char*, std::int32_t) {
  if (auto* o = self_of(data)->output_of(proxy)) {
    o->x = x;
    o->y = y;
  }
}
void on_mode(void* data, wl_output* proxy, std::uint32_t flags, std::int32_t width,
             std::int32_t height, std::int32_t) {
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  if (auto* o = self_of(data)->output_of(proxy)) {
    o->width = width;
    o->height = height;
  }
}
void on_scale(void* data, wl_output* proxy, std::int32_t factor) {
  if (auto* o = self_of(data)->output_of(proxy)) o->scale = std::max(1, factor);
}
void on_output_event(void*, wl_output*) {}
void on_output_text(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener{on_geometry, on_mode,        on_output_event,
                                         on_scale,    on_output_text, on_output_text};

// Every keysym any key of the keymap gives, in any layout and at any level,
// with that key: mutter looks a keysym up across the keys of the current
// layout.
std::vector<std::pair<std::uint32_t, std::uint32_t>> keysyms_of(const std::string& text) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (!context) return out;
  xkb_keymap* keymap = xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap) {
    const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= max; ++key) {
      const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
      for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, layout);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
          const xkb_keysym_t* syms = nullptr;
          const int n = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
          for (int i = 0; i < n; ++i) out.emplace_back(syms[i], key);
        }
      }
    }
    xkb_keymap_unref(keymap);
  }
  xkb_context_unref(context);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Linux key codes are XKB's less 8.
constexpr xkb_keycode_t kEvdevOffset = 8;

// Each modifier that a single key of the keymap sets on its own (Shift,
// AltGr's level three, ...), with the first such key: found by pressing
// every key in a state of our own and looking at what it holds.
std::vector<std::pair<xkb_mod_mask_t, xkb_keycode_t>> modifier_keys(xkb_keymap* keymap) {
  std::vector<std::pair<xkb_mod_mask_t, xkb_keycode_t>> out;
  xkb_state* state = xkb_state_new(keymap);
  if (!state) return out;
  const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
  for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= max; ++key) {
    xkb_state_update_key(state, key, XKB_KEY_DOWN);
    const xkb_mod_mask_t mods = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED);
    xkb_state_update_key(state, key, XKB_KEY_UP);
    // One modifier at a time, the first key that sets it.
    if (mods == 0 || (mods & (mods - 1)) != 0) continue;
    if (std::none_of(out.begin(), out.end(), [&](const auto& m) { return m.first == mods; }))
      out.emplace_back(mods, key);
  }
  xkb_state_unref(state);
  return out;
}

// For every keysym of the first group, the key and modifiers with the fewest
// modifiers (then the lowest key) that type it.
std::vector<std::pair<std::uint32_t, SeatKeymap::Stroke>> strokes_of(const std::string& text) {
  std::vector<std::pair<std::uint32_t, SeatKeymap::Stroke>> out;
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (!context) return out;
  xkb_keymap* keymap = xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap) {
    const auto modifiers = modifier_keys(keymap);
    // The modifier keys that together hold `mask`, or nothing.
    auto keys_for = [&](xkb_mod_mask_t mask) -> std::optional<std::vector<std::uint32_t>> {
      std::vector<std::uint32_t> keys;
      for (const auto& [bit, key] : modifiers)
        if (mask & bit) {
          keys.push_back(key - kEvdevOffset);
          mask &= ~bit;
        }
      if (mask != 0) return std::nullopt;
      return keys;
    };
    const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), kEvdevOffset);
         key <= max; ++key) {
      const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, 0);
      for (xkb_level_index_t level = 0; level < levels; ++level) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, key, 0, level, &syms) != 1) continue;
        xkb_mod_mask_t masks[8];
        const std::size_t n = xkb_keymap_key_get_mods_for_level(keymap, key, 0, level, masks, 8);
        for (std::size_t i = 0; i < n; ++i) {
          auto keys = keys_for(masks[i]);
          if (!keys) continue;
          out.push_back({syms[0], {key - kEvdevOffset, std::move(*keys)}});
          break;
        }
      }
    }
    xkb_keymap_unref(keymap);
  }
  xkb_context_unref(context);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.modifiers.size() < b.second.modifiers.size();
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& a, const auto& b) { return a.first == b.first; }),
            out.end());
  return out;
}

}  // namespace

SeatKeymap::SeatKeymap(const char* display_name) {
  display_ = wl::connect_display(display_name);
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  // The globals, what they announce (monitors, the seat's devices), then
  // the keyboard's layout.
  sync();
}

SeatKeymap::~SeatKeymap() {
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  for (Output& o : outputs_) wl_output_destroy(o.proxy);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
}

void SeatKeymap::sync() {
  for (int i = 0; i < 3; ++i)
    if (wl_display_roundtrip(display_) < 0)
      throw InputError("the connection to the Wayland compositor was lost");
}

void SeatKeymap::refresh() {
  if (wl_display_get_error(display_) != 0) return;
  wl::dispatch_pending(display_);
  // What the events asked for (a new keyboard) goes out at once.
  wl_display_flush(display_);
}

bool SeatKeymap::has_keysym(std::uint32_t keysym) const {
  if (layout_.empty()) return true;
  const auto at = std::lower_bound(keysyms_.begin(), keysyms_.end(), std::make_pair(keysym, 0u));
  return at != keysyms_.end() && at->first == keysym;
}

bool SeatKeymap::same_key(std::uint32_t a, std::uint32_t b) const {
  if (a == b) return true;
  const auto keys_of = [&](std::uint32_t keysym) {
    const auto from =
        std::lower_bound(keysyms_.begin(), keysyms_.end(), std::make_pair(keysym, 0u));
    auto to = from;
    while (to != keysyms_.end() && to->first == keysym) ++to;
    return std::make_pair(from, to);
  };
  const auto [a_from, a_to] = keys_of(a);
  const auto [b_from, b_to] = keys_of(b);
  for (auto i = a_from; i != a_to; ++i)
    for (auto j = b_from; j != b_to; ++j)
      if (i->second == j->second) return true;
  return false;
}

std::optional<SeatKeymap::Stroke> SeatKeymap::stroke_for(std::uint32_t keysym) const {
  const auto it =
      std::lower_bound(strokes_.begin(), strokes_.end(), keysym,
                       [](const auto& entry, std::uint32_t k) { return entry.first < k; });
  if (it == strokes_.end() || it->first != keysym) return std::nullopt;
  return it->second;
}

std::optional<SeatKeymap::Corner> SeatKeymap::bottom_right() const {
  std::optional<Corner> corner;
  for (const Output& o : outputs_) {
    if (o.width <= 0 || o.height <= 0) continue;
    const Corner c{o.x + o.width / o.scale - 1, o.y + o.height / o.scale - 1};
    if (!corner || c.x + c.y > corner->x + corner->y) corner = c;
  }
  return corner;
}

void SeatKeymap::add_global(std::uint32_t name, const char* interface, std::uint32_t version) {
  const std::string_view iface(interface);
  if (iface == wl_seat_interface.name && !seat_) {
    seat_ = static_cast<wl_seat*>(
        wl_registry_bind(registry_, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(seat_, &kSeatListener, this);
  } else if (iface == wl_output_interface.name) {
    Output o;
    o.name = name;
    o.proxy = static_cast<wl_output*>(
        wl_registry_bind(registry_, name, &wl_output_interface, std::min(version, 2u)));
    outputs_.push_back(o);
    wl_output_add_listener(o.proxy, &kOutputListener, this);
  }
}

void SeatKeymap::remove_global(std::uint32_t name) {
  auto gone = std::find_if(outputs_.begin(), outputs_.end(),
                           [&](const Output& o) { return o.name == name; });
  if (gone == outputs_.end()) return;
  wl_output_destroy(gone->proxy);
  outputs_.erase(gone);
}

SeatKeymap::Output* SeatKeymap::output_of(wl_output* proxy) {
  for (Output& o : outputs_)
    if (o.proxy == proxy) return &o;
  return nullptr;
}

void SeatKeymap::take_capabilities(std::uint32_t caps) {
  const bool has_keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (has_keyboard && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
  } else if (!has_keyboard && keyboard_) {
    wl_keyboard_destroy(keyboard_);
    keyboard_ = nullptr;
  }
}

void SeatKeymap::take_keymap(std::uint32_t format, int fd, std::uint32_t size) {
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      const auto* chars = static_cast<const char*>(map);
      std::string text(chars, strnlen(chars, size));
      munmap(map, size);
      if (!text.empty() && text != layout_) {
        keysyms_ = keysyms_of(text);
        strokes_ = strokes_of(text);
        layout_ = std::move(text);
      }
    }
  }
  close(fd);
}

}  // namespace corvalt::portal
