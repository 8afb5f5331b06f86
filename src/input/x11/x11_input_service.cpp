#include "input/x11/x11_input_service.h"

#include <X11/X.h>

#include <mutex>

#include "input/x11/x11_own_input_filter.h"
#include "input/x11/x11_raw_keys.h"
#include "input/x11/x11_record.h"
#include "input/x11/x11_synth.h"
#include "input/x11/x11_window_activation.h"
#include "input/xkb/keysyms.h"

namespace corvalt {

namespace {

using x11::RawKeyLoop;
using x11::RecordedEvent;
using x11::RecordLoop;
using x11::Synth;

class X11Mouse : public SyntheticMouse {
 public:
  explicit X11Mouse(std::shared_ptr<Synth> synth) : synth_(std::move(synth)) {}
  Point position() override { return synth_->pointer(); }
  void set_position(int x, int y) override { synth_->move(x, y); }
  void click(MouseButton b) override {
    synth_->button(static_cast<unsigned>(b), true);
    synth_->button(static_cast<unsigned>(b), false);
  }
  void press(MouseButton b) override { synth_->button(static_cast<unsigned>(b), true); }
  void release(MouseButton b) override { synth_->button(static_cast<unsigned>(b), false); }
  void scroll(int dx, int dy) override {
    if (dy > 0) synth_->wheel(Button4, dy);
    if (dy < 0) synth_->wheel(Button5, -dy);
    if (dx < 0) synth_->wheel(6, -dx);
    if (dx > 0) synth_->wheel(7, dx);
  }
  void settle() override { synth_->settle(); }

 private:
  std::shared_ptr<Synth> synth_;
};

class X11Keyboard : public SyntheticKeyboard {
 public:
  explicit X11Keyboard(std::shared_ptr<Synth> synth) : synth_(std::move(synth)) {}
  void press(const Key& key) override { synth_->key(key, true); }
  void release(const Key& key) override { synth_->key(key, false); }
  void settle() override { synth_->settle(); }

 private:
  std::shared_ptr<Synth> synth_;
};

// The mouse listener feeds the recorder, which places events by the server's
// time of each: it reads a burst of motion in batches this far apart instead
// of waking for every event.
constexpr std::chrono::milliseconds kMouseGather{25};

class RecordListener : public Listener {
 public:
  RecordListener(const std::string& display, int first, int last, RecordLoop::Handler handler,
                 std::chrono::milliseconds gather = std::chrono::milliseconds(0))
      : loop_(display, first, last, std::move(handler), gather) {}
  void stop() override { loop_.stop(); }

 private:
  RecordLoop loop_;
};

class RawKeyListener : public Listener {
 public:
  RawKeyListener(const std::string& display, RawKeyLoop::Handler handler)
      : loop_(display, std::move(handler)) {}
  void stop() override { loop_.stop(); }

 private:
  RawKeyLoop loop_;
};

Key key_of(const RecordedEvent& e) {
  Key key;
  if (e.keysym != 0) {
    std::string special = xkb::special_for_keysym(e.keysym);
    if (!special.empty())
      key.special = std::move(special);
    else
      key.character = xkb::keysym_to_char(e.keysym);
  }
  key.synthetic = e.from_xtest;
  key.source_device = e.source_device;
  key.server_time = e.server_time;
  return key;
}

// Where the keys of a raw key loop set up before anyone listened go, once
// someone does.
struct EarlyKeys {
  std::mutex mutex;
  RawKeyLoop::Handler handler;
};

class X11InputService : public InputService {
 public:
  explicit X11InputService(std::shared_ptr<Synth> synth) : synth_(std::move(synth)) {}

  // Sets up the raw key loop that the first listen_keyboard() takes; without
  // XInput 2.1 that listener is set up as usual instead.
  void listen_keyboard_early() {
    auto keys = std::make_shared<EarlyKeys>();
    try {
      early_listener_ =
          std::make_unique<RawKeyListener>(synth_->display_name(), [keys](const RecordedEvent& e) {
            std::lock_guard<std::mutex> lock(keys->mutex);
            if (keys->handler) keys->handler(e);
          });
      early_keys_ = std::move(keys);
    } catch (const InputError&) {
    }
  }

  std::unique_ptr<SyntheticMouse> create_mouse() override {
    return std::make_unique<X11Mouse>(synth_);
  }
  std::unique_ptr<SyntheticKeyboard> create_keyboard() override {
    return std::make_unique<X11Keyboard>(synth_);
  }

  std::unique_ptr<Listener> listen_keyboard(KeyboardHandlers h) override {
    auto handler = [h = std::move(h)](const RecordedEvent& e) {
      const auto& fn = e.type == KeyPress ? h.on_press : h.on_release;
      if (fn) fn(key_of(e));
    };
    if (early_listener_) {
      {
        std::lock_guard<std::mutex> lock(early_keys_->mutex);
        early_keys_->handler = std::move(handler);
      }
      return std::move(early_listener_);
    }
    // Raw key events where the server has them; RECORD otherwise.
    try {
      return std::make_unique<RawKeyListener>(synth_->display_name(), handler);
    } catch (const InputError&) {
    }
    return std::make_unique<RecordListener>(synth_->display_name(), KeyPress, KeyRelease,
                                            std::move(handler));
  }

  std::unique_ptr<Listener> listen_mouse(MouseHandlers h) override {
    // A listener without a move handler (the hotkey's buttons) records
    // buttons alone, each at once: pointer moves then wake nothing.
    const bool buttons_only = !h.on_move;
    return std::make_unique<RecordListener>(
        synth_->display_name(), ButtonPress, buttons_only ? ButtonRelease : MotionNotify,
        [h = std::move(h)](const RecordedEvent& e) {
          if (h.on_event_time) h.on_event_time(e.server_time);
          if (e.type == MotionNotify) {
            if (h.on_move) h.on_move(e.root_x, e.root_y);
            return;
          }
          const bool pressed = e.type == ButtonPress;
          if (e.detail >= 4 && e.detail <= 7) {
            // A wheel step is one press and release; it counts once.
            if (!pressed || !h.on_scroll) return;
            static constexpr int dx[] = {0, 0, -1, 1}, dy[] = {1, -1, 0, 0};
            h.on_scroll(e.root_x, e.root_y, dx[e.detail - 4], dy[e.detail - 4]);
            return;
          }
          if (h.on_click)
            h.on_click(e.root_x, e.root_y, static_cast<MouseButton>(e.detail), pressed);
        },
        buttons_only ? std::chrono::milliseconds(0) : kMouseGather);
  }

  OwnInputLog* own_input() override { return &synth_->own_input(); }

  std::unique_ptr<OwnInputFilter> filter_own_input(std::function<bool()> armed) override {
    return x11::make_own_input_filter(synth_, synth_->own_input(), synth_->xinput_opcode(),
                                      std::move(armed));
  }

  void activate_window(std::uintptr_t window) override {
    x11::activate_window(synth_->display_name(), static_cast<unsigned long>(window));
  }

 private:
  std::shared_ptr<Synth> synth_;
  std::shared_ptr<EarlyKeys> early_keys_;
  std::unique_ptr<RawKeyListener> early_listener_;
};

}  // namespace

std::shared_ptr<InputService> open_x11_input_service(const char* display_name, std::string* error,
                                                     bool keyboard_early) {
  try {
    auto synth = std::make_shared<Synth>(display_name ? display_name : "");
    synth->set_guard(start_input_guard("x11", synth->display_name()));
    auto service = std::make_shared<X11InputService>(std::move(synth));
    if (keyboard_early) service->listen_keyboard_early();
    return service;
  } catch (const InputError& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

}  // namespace corvalt
