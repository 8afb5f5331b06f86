#include "input/kde/kde_input_service.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "input/input_guard.h"
#include "input/kde/fake_input.h"
#include "input/portal/desktop_session.h"
#include "input/portal/relative_pointer.h"
#include "input/portal/seat_keymap.h"
#include "input/wayland_client/client_devices.h"

namespace corvalt {

namespace {

// KWin's axis units per wheel notch: ten make one notch (120) in a client.
constexpr double kUnitsPerNotch = 10;
// Left Shift, whose tap wakes a seat that has no keyboard yet.
constexpr std::uint32_t kLeftShift = 42;

// The two ways into KWin, with what each can do.
class Devices {
 public:
  virtual ~Devices() = default;
  virtual bool moves_absolutely() const = 0;
  virtual void move_by(double dx, double dy) = 0;
  virtual void move_to(double x, double y) = 0;  // only where moves_absolutely()
  virtual void button(std::uint32_t code, bool pressed) = 0;
  // Positive steps scroll down or right.
  virtual void wheel(unsigned axis, int steps) = 0;
  virtual void key(std::uint32_t code, bool pressed) = 0;
  virtual void settle() = 0;
};

// KWin keeps what a killed client's fake input pressed; the guard (when
// KWin grants it fake input too) lets go of it. A press is noted before it
// is sent, a release once it is on its way (each call flushes).
class FakeInputDevices : public Devices {
 public:
  FakeInputDevices(std::unique_ptr<kde::FakeInput> fake, std::shared_ptr<InputGuard> guard)
      : fake_(std::move(fake)), guard_(std::move(guard)) {}
  bool moves_absolutely() const override { return fake_->moves_absolutely(); }
  void move_by(double dx, double dy) override { fake_->motion(dx, dy); }
  void move_to(double x, double y) override { fake_->motion_absolute(x, y); }
  void button(std::uint32_t code, bool pressed) override {
    if (guard_ && pressed) guard_->note_button(code, true);
    fake_->button(code, pressed);
    if (guard_ && !pressed) guard_->note_button(code, false);
  }
  void wheel(unsigned axis, int steps) override { fake_->axis(axis, steps * kUnitsPerNotch); }
  void key(std::uint32_t code, bool pressed) override {
    if (guard_ && pressed) guard_->note_key(code, true);
    fake_->key(code, pressed);
    if (guard_ && !pressed) guard_->note_key(code, false);
  }
  void settle() override { fake_->settle(); }

 private:
  std::unique_ptr<kde::FakeInput> fake_;
  std::shared_ptr<InputGuard> guard_;
};

// xdg-desktop-portal handles a connection's calls concurrently, so two
// sent without waiting can reach KWin in either order (a key's release
// before its press, Shift then stuck): each call waits for its answer.
class PortalDevices : public Devices {
 public:
  explicit PortalDevices(std::unique_ptr<portal::RemoteDesktop> remote)
      : remote_(std::move(remote)) {}
  bool moves_absolutely() const override { return false; }
  void move_by(double dx, double dy) override {
    remote_->pointer_motion(dx, dy);
    remote_->settle();
  }
  void move_to(double, double) override {}
  void button(std::uint32_t code, bool pressed) override {
    remote_->pointer_button(static_cast<int>(code), pressed);
    remote_->settle();
  }
  // KDE's portal (5.27) hands a discrete step to KWin as one of its axis
  // units, a tenth of a notch (and turns a smooth scroll's sign around):
  // a notch is ten steps there.
  void wheel(unsigned axis, int steps) override {
    remote_->pointer_axis_steps(axis, steps * static_cast<int>(kUnitsPerNotch));
    remote_->settle();
  }
  void key(std::uint32_t code, bool pressed) override {
    remote_->keyboard_keycode(static_cast<int>(code), pressed);
    remote_->settle();
  }
  void settle() override { remote_->settle(); }

 private:
  std::unique_ptr<portal::RemoteDesktop> remote_;
};

// The devices and what the service knows about the seat, shared by its mice
// and keyboards. Every operation takes the lock.
class Session {
 public:
  Session(std::unique_ptr<Devices> devices, std::unique_ptr<portal::SeatKeymap> seat)
      : devices_(std::move(devices)), seat_(std::move(seat)) {}

  ~Session() {
    std::lock_guard lock(mutex_);
    try {
      release_buttons_locked();
      release_keys_locked();
      devices_->settle();
    } catch (const InputError&) {
      // KWin lets go of a closed connection's input all the same.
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

  // Absolute where the devices can; else from the last point of this run,
  // or from the corner.
  void move_to(int x, int y) {
    std::lock_guard lock(mutex_);
    if (devices_->moves_absolutely())
      devices_->move_to(x, y);
    else
      pointer_.move_to(x, y, *seat_);
  }

  void button(unsigned x11_button, bool down) {
    std::lock_guard lock(mutex_);
    const std::uint32_t code = wl::linux_button(x11_button);
    // Noted before it is sent, so the window never meets it first.
    own_input_.note_button_anywhere(static_cast<int>(x11_button), down);
    devices_->button(code, down);
    if (down)
      buttons_.insert(code);
    else
      buttons_.erase(code);
  }

  void wheel(unsigned axis, int steps) {
    std::lock_guard lock(mutex_);
    devices_->wheel(axis, steps);
  }

  void key(const Key& key, bool down) {
    const std::uint32_t keysym = portal::keysym_of(key);
    const auto id = std::make_pair(key.special, key.character);
    std::lock_guard lock(mutex_);
    if (!down) {
      auto it = keys_.find(id);
      // A key pressed under another of its names ("B" pressed, "b" released
      // once Shift went first) is let go of by its key.
      if (it == keys_.end())
        if (const auto stroke = seat_->stroke_for(keysym))
          it = std::find_if(keys_.begin(), keys_.end(),
                            [&](const auto& k) { return k.second.code == stroke->code; });
      if (it == keys_.end()) return;  // never pressed here: nothing to let go of
      const Held held = std::move(it->second);
      keys_.erase(it);
      let_go_locked(held);
      return;
    }
    seat_->refresh();
    const auto stroke = seat_->stroke_for(keysym);
    if (!stroke)
      throw InputError("the keyboard layout in use has no key for '" + key.name() +
                       "'; under KDE Wayland Corvalt types only what the layout's keys give");
    Held held{stroke->code, {}};
    // The level's modifiers, where no key held already holds them.
    for (const std::uint32_t modifier : stroke->modifiers)
      if (!holding_locked(modifier)) {
        devices_->key(modifier, true);
        held.modifiers.push_back(modifier);
      }
    devices_->key(stroke->code, true);
    keys_[id] = std::move(held);
  }

  // A run ended: nothing it pressed stays held, and the next run finds the
  // pointer afresh (the user may have moved it meanwhile).
  void end_of_run_buttons() {
    std::lock_guard lock(mutex_);
    pointer_.forget();
    release_buttons_locked();
    devices_->settle();
  }
  void end_of_run_keys() {
    std::lock_guard lock(mutex_);
    release_keys_locked();
    devices_->settle();
  }

  OwnInputLog& own_input() { return own_input_; }

 private:
  struct Held {
    std::uint32_t code = 0;
    std::vector<std::uint32_t> modifiers;  // pressed for this key's level
  };

  bool holding_locked(std::uint32_t code) const {
    for (const auto& [id, held] : keys_)
      if (held.code == code ||
          std::find(held.modifiers.begin(), held.modifiers.end(), code) != held.modifiers.end())
        return true;
    return false;
  }

  void let_go_locked(const Held& held) {
    devices_->key(held.code, false);
    for (auto it = held.modifiers.rbegin(); it != held.modifiers.rend(); ++it)
      devices_->key(*it, false);
  }

  void release_buttons_locked() {
    while (!buttons_.empty()) {
      const std::uint32_t code = *buttons_.begin();
      buttons_.erase(buttons_.begin());
      devices_->button(code, false);
    }
  }
  void release_keys_locked() {
    while (!keys_.empty()) {
      const Held held = std::move(keys_.begin()->second);
      keys_.erase(keys_.begin());
      let_go_locked(held);
    }
  }

  std::mutex mutex_;
  std::unique_ptr<Devices> devices_;
  std::unique_ptr<portal::SeatKeymap> seat_;
  OwnInputLog own_input_;
  portal::RelativePointer pointer_{[this](double dx, double dy) { devices_->move_by(dx, dy); }};
  std::set<std::uint32_t> buttons_;  // held, by Linux code
  std::map<std::pair<std::string, char32_t>, Held> keys_;
};

}  // namespace

bool kde_wayland_session() {
  return portal::wayland_session_of("KDE");
}

std::optional<std::string> kde_display_problem() {
  try {
    portal::SeatKeymap seat(nullptr);
    return std::nullopt;
  } catch (const InputError& e) {
    return e.what();
  }
}

std::shared_ptr<InputService> open_kde_input_service(const KdeInputOptions& options,
                                                     std::string* error, KdeRoute* route) {
  try {
    // The display first: without one there is nothing to type into.
    auto seat = std::make_unique<portal::SeatKeymap>(nullptr);
    std::unique_ptr<Devices> devices;
    if (auto fake = kde::FakeInput::open(nullptr); fake && fake->types_keys()) {
      // Through the portal there is no guard: a guard started beside a
      // program KWin grants no fake input is granted none either.
      devices = std::make_unique<FakeInputDevices>(std::move(fake), start_input_guard("kde", ""));
      if (route) *route = KdeRoute::FakeInput;
    } else {
      if (!portal::portal_offers_remote_desktop())
        throw InputError(
            "KWin grants this program no fake input (no desktop file with "
            "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input names it) and no "
            "RemoteDesktop portal answers on the session bus");
      devices = std::make_unique<PortalDevices>(portal::open_portal_remote_desktop(options.portal));
      if (route) *route = KdeRoute::Portal;
    }
    // A seat without a keyboard gets one, and shows its layout, once a
    // device has sent a key; a Shift tap does that and types nothing.
    if (!seat->knows_layout()) {
      devices->key(kLeftShift, true);
      devices->key(kLeftShift, false);
      devices->settle();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!seat->knows_layout() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seat = std::make_unique<portal::SeatKeymap>(nullptr);
      }
      if (!seat->knows_layout()) throw InputError("KWin shows no keyboard layout");
    }
    return std::make_shared<wl::ClientInputService<Session>>(
        std::make_shared<Session>(std::move(devices), std::move(seat)),
        "bind 'corvalt --toggle' to a custom shortcut in KDE's Shortcuts settings instead");
  } catch (const InputError& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

}  // namespace corvalt
