#include "input/gnome/gnome_input_service.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "input/gnome/mutter_remote_desktop.h"
#include "input/portal/desktop_session.h"
#include "input/portal/relative_pointer.h"
#include "input/portal/seat_keymap.h"
#include "input/wayland_client/client_devices.h"

namespace corvalt {

namespace {

constexpr std::uint32_t kShiftL = 0xffe1;
// How long mutter takes to put a new session's devices to use: what they
// send before is lost in part (measured on mutter 43: about 50 ms to lose
// nothing more, on a loaded machine; 300 ms leaves room).
constexpr std::chrono::milliseconds kDevicesSettle{300};

// The remote-desktop session and what the service knows about the seat,
// shared by its mice and keyboards. Every operation takes the lock.
class Session {
 public:
  Session(std::unique_ptr<portal::RemoteDesktop> remote, std::unique_ptr<portal::SeatKeymap> seat)
      : remote_(std::move(remote)), seat_(std::move(seat)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ~Session() {
    std::lock_guard lock(mutex_);
    try {
      release_all_locked();
      remote_->settle();
    } catch (const InputError&) {
      // The session ends with its connection all the same.
    }
  }

  void move_by(int dx, int dy) {
    std::lock_guard lock(mutex_);
    pointer_.move_by(dx, dy);
  }

  // The next move to a point starts from the corner again.
  void forget_position() {
    std::lock_guard lock(mutex_);
    pointer_.forget();
  }

  // From the last point of this run, or else from the corner.
  void move_to(int x, int y) {
    std::lock_guard lock(mutex_);
    pointer_.move_to(x, y, *seat_);
  }

  void button(unsigned x11_button, bool down) {
    std::lock_guard lock(mutex_);
    const int code = static_cast<int>(wl::linux_button(x11_button));
    // Noted before it is sent, so the window never meets it first.
    own_input_.note_button_anywhere(static_cast<int>(x11_button), down);
    remote_->pointer_button(code, down);
    if (down)
      buttons_.insert(code);
    else
      buttons_.erase(code);
  }

  // Axis 0 is vertical, 1 horizontal; positive steps scroll down or right.
  void wheel(unsigned axis, int steps) {
    std::lock_guard lock(mutex_);
    remote_->pointer_axis_steps(axis, steps);
  }

  void key(const Key& key, bool down) {
    const std::uint32_t keysym = portal::keysym_of(key);
    const auto id = std::make_pair(key.special, key.character);
    std::lock_guard lock(mutex_);
    if (!down) {
      auto it = keys_.find(id);
      // A key pressed under another of its names ("B" pressed, "b" released
      // once Shift went first): mutter lets go of a key only by the keysym
      // that pressed it.
      if (it == keys_.end())
        it = std::find_if(keys_.begin(), keys_.end(),
                          [&](const auto& k) { return seat_->same_key(k.second, keysym); });
      if (it == keys_.end()) return;  // never pressed here: nothing to let go of
      const std::uint32_t pressed = it->second;
      keys_.erase(it);
      remote_->keyboard_keysym(pressed, false);
      return;
    }
    seat_->refresh();
    // mutter types a keysym only with a key of the layout in use and drops
    // any other without a word.
    if (!seat_->has_keysym(keysym))
      throw InputError("the keyboard layout in use has no key for '" + key.name() +
                       "'; under GNOME Wayland Corvalt types only what the layout's keys give");
    remote_->keyboard_keysym(keysym, true);
    keys_.emplace(id, keysym);
  }

  // A run ended: nothing it pressed stays held, and the next run finds the
  // pointer afresh (the user may have moved it meanwhile).
  void end_of_run_buttons() {
    std::lock_guard lock(mutex_);
    pointer_.forget();
    while (!buttons_.empty()) {
      const int code = *buttons_.begin();
      buttons_.erase(buttons_.begin());
      remote_->pointer_button(code, false);
    }
    remote_->settle();
  }
  void end_of_run_keys() {
    std::lock_guard lock(mutex_);
    while (!keys_.empty()) {
      const std::uint32_t keysym = keys_.begin()->second;
      keys_.erase(keys_.begin());
      remote_->keyboard_keysym(keysym, false);
    }
    remote_->settle();
  }

  OwnInputLog& own_input() { return own_input_; }

 private:
  void release_all_locked() {
    for (const int code : buttons_) remote_->pointer_button(code, false);
    for (const auto& [id, keysym] : keys_) remote_->keyboard_keysym(keysym, false);
    buttons_.clear();
    keys_.clear();
  }

  std::mutex mutex_;
  std::unique_ptr<portal::RemoteDesktop> remote_;
  std::unique_ptr<portal::SeatKeymap> seat_;
  OwnInputLog own_input_;
  portal::RelativePointer pointer_{
      [this](double dx, double dy) { remote_->pointer_motion(dx, dy); }};
  std::set<int> buttons_;                                           // held, by Linux code
  std::map<std::pair<std::string, char32_t>, std::uint32_t> keys_;  // held, with their keysyms
};

}  // namespace

bool gnome_wayland_session() {
  return portal::wayland_session_of("GNOME");
}

std::optional<std::string> gnome_display_problem() {
  try {
    portal::SeatKeymap seat(nullptr);
    return std::nullopt;
  } catch (const InputError& e) {
    return e.what();
  }
}

std::shared_ptr<InputService> open_gnome_input_service(const GnomeInputOptions& options,
                                                       std::string* error) {
  try {
    // The display first: without one there is nothing to type into.
    auto seat = std::make_unique<portal::SeatKeymap>(nullptr);
    std::unique_ptr<portal::RemoteDesktop> remote =
        options.allow_portal && portal::portal_offers_remote_desktop()
            ? portal::open_portal_remote_desktop(options.portal)
            : gnome::open_mutter_remote_desktop();
    // Input reaches clients only while the seat has a keyboard and a
    // pointer. On a desktop the user's own are there all along; a seat that
    // has none takes on the session's devices only once each has sent
    // something, and mutter shows the change to clients that bind the seat
    // afterwards. Until then nobody can receive what the devices send: a
    // motion by nothing and a Shift tap wake them, and a fresh look at the
    // seat then finds its keyboard and layout. Either way, part of what new
    // devices send in their first moments is lost, so the service waits
    // that out before anyone uses it.
    remote->pointer_motion(0, 0);
    if (!seat->knows_layout()) {
      remote->keyboard_keysym(kShiftL, true);
      remote->keyboard_keysym(kShiftL, false);
    }
    remote->settle();
    std::this_thread::sleep_for(kDevicesSettle);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!seat->knows_layout() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      seat = std::make_unique<portal::SeatKeymap>(nullptr);
    }
    if (!seat->knows_layout())
      throw InputError("the GNOME compositor gave the remote-desktop session no keyboard");
    return std::make_shared<wl::ClientInputService<Session>>(
        std::make_shared<Session>(std::move(remote), std::move(seat)),
        "bind 'corvalt --toggle' to a custom shortcut in GNOME's keyboard settings instead");
  } catch (const InputError& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

}  // namespace corvalt
