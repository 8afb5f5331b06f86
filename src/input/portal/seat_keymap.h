#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_keyboard;
struct wl_output;

namespace corvalt::portal {

// What a remote-desktop session's input methods leave to the client to find
// out, read from the compositor as an ordinary Wayland client: the keyboard
// layout in use (mutter types a keysym only when a key of that layout gives
// it; KWin takes key codes, so the client picks the key and its level) and
// the monitors (relative motion ends at their edges). Not thread-safe.
class SeatKeymap {
 public:
  // Throws InputError when the Wayland display cannot be reached.
  explicit SeatKeymap(const char* display_name);
  ~SeatKeymap();
  SeatKeymap(const SeatKeymap&) = delete;
  SeatKeymap& operator=(const SeatKeymap&) = delete;

  // Takes in what the compositor sent since (a new layout, a monitor that
  // came or went), without waiting.
  void refresh();
  // Waits until the compositor has sent everything so far.
  void sync();
  // Whether some key of the layout in use gives `keysym` at some level;
  // true while no layout is known, since nothing can be said then.
  bool has_keysym(std::uint32_t keysym) const;
  // Whether one key of the layout gives both keysyms (at any levels), as
  // "B" and "b" do.
  bool same_key(std::uint32_t a, std::uint32_t b) const;
  bool knows_layout() const { return !layout_.empty(); }
  // How the layout's first group types `keysym`: its key and the modifier
  // keys that select the key's level (Linux key codes); nothing when no key
  // gives it at a level those modifiers reach.
  struct Stroke {
    std::uint32_t code = 0;
    std::vector<std::uint32_t> modifiers;
  };
  std::optional<Stroke> stroke_for(std::uint32_t keysym) const;
  // The bottom-right pixel of the monitor that holds the layout's bottom
  // right corner, in the coordinates pointer events carry; nothing when the
  // compositor reports no monitor.
  struct Corner {
    int x = 0, y = 0;
  };
  std::optional<Corner> bottom_right() const;

  // Wayland callbacks (public for the listener tables only).
  struct Output {
    wl_output* proxy = nullptr;
    std::uint32_t name = 0;
    int x = 0, y = 0, width = 0, height = 0, scale = 1;
  };
  void add_global(std::uint32_t name, const char* interface, std::uint32_t version);
  void remove_global(std::uint32_t name);
  void take_keymap(std::uint32_t format, int fd, std::uint32_t size);
  void take_capabilities(std::uint32_t caps);
  Output* output_of(wl_output* proxy);

 private:
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  std::vector<Output> outputs_;
  std::string layout_;  // the keymap's text
  // Sorted: every keysym of the layout, with a key that gives it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keysyms_;
  std::vector<std::pair<std::uint32_t, Stroke>> strokes_;  // sorted by keysym
};

}  // namespace corvalt::portal
