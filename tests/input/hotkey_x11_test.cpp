// The hotkey listener on the real X11 backend: keys are synthesised into the
// private Xvfb and reach the listener through the global keyboard listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "input/hotkey_cases.h"
#include "input/hotkey_listener.h"
#include "input/x11/x11_input_service.h"
#include "support/x11_fixture.h"

// Xlib's macros (None, Bool, ...) clash with gtest's names: include it last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace corvalt {
namespace {

using Names = std::vector<std::string>;

// Polls until `done` holds or two seconds pass.
bool wait_for(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class HotkeyX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::open_x11_service(input_));
    keyboard_ = input_->create_keyboard();
    display_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(display_);
    listener_.emplace(*input_);
    ASSERT_FALSE(listener_->listening_error()) << *listener_->listening_error();
    listener_->set_record_hooks(
        [this](const Key& k) {
          std::lock_guard lock(mu_);
          pressed_log_.push_back(k.name());
        },
        [this](const Key& k) {
          std::lock_guard lock(mu_);
          released_log_.push_back(k.name());
        });
  }

  void TearDown() override {
    release_all();
    listener_.reset();
    keyboard_.reset();
    if (display_) XCloseDisplay(display_);
  }

  // A keycode that the server's map leaves without a symbol: a key without a name.
  KeyCode unnamed_keycode() {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display_, &min, &max);
    KeySym* syms = XGetKeyboardMapping(display_, min, max - min + 1, &per);
    KeyCode found = 0;
    for (int kc = max; kc >= min && !found; --kc) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && syms[(kc - min) * per + i] == NoSymbol;
      if (empty) found = static_cast<KeyCode>(kc);
    }
    XFree(syms);
    return found;
  }

  void key(const std::string& name, bool press) {
    if (name.empty()) {
      static KeyCode kc = unnamed_keycode();
      ASSERT_NE(kc, 0);
      XTestFakeKeyEvent(display_, kc, press ? True : False, CurrentTime);
      // Processed before anything sent later on the backend's own connection.
      XSync(display_, False);
    } else {
      auto k = input_->lookup_special(name);
      Key key = k ? *k : Key::chr(utf8_first(name));
      press ? keyboard_->press(key) : keyboard_->release(key);
    }
    if (press) {
      held_.push_back(name);
    } else {
      held_.erase(std::remove(held_.begin(), held_.end(), name), held_.end());
    }
  }

  void run(const std::string& script) {
    for (const auto& step : test::parse_script(script)) key(step.name, step.press);
  }

  void release_all() {
    while (!held_.empty()) key(held_.back(), false);
  }

  // Every key sent before has been handled once the release hook sees this
  // one (it runs on the same thread, in order).
  void settle(const std::string& sentinel = "f12") {
    auto seen = [&] {
      std::lock_guard lock(mu_);
      return std::count(released_log_.begin(), released_log_.end(), sentinel);
    };
    auto before = seen();
    run("+" + sentinel + " -" + sentinel);
    ASSERT_TRUE(wait_for([&] { return seen() > before; })) << "no release of " << sentinel;
  }

  Names pressed_log() {
    std::lock_guard lock(mu_);
    return pressed_log_;
  }
  Names released_log() {
    std::lock_guard lock(mu_);
    return released_log_;
  }
  void clear_logs() {
    std::lock_guard lock(mu_);
    pressed_log_.clear();
    released_log_.clear();
  }

  std::shared_ptr<InputService> input_;
  std::unique_ptr<SyntheticKeyboard> keyboard_;
  Display* display_ = nullptr;
  std::optional<HotkeyListener> listener_;
  Names held_;
  std::mutex mu_;
  Names pressed_log_, released_log_;
};

TEST_F(HotkeyX11, HotkeyTable) {
  for (const auto& c : test::hotkey_cases()) {
    std::atomic<int> fires{0};
    listener_->set_hotkey(c.hotkey, [&] { ++fires; });
    run(c.script);
    release_all();
    settle();
    EXPECT_EQ(fires.load(), c.fires) << c.what;
    listener_->set_hotkey({}, nullptr);
  }
}

TEST_F(HotkeyX11, CaptureTable) {
  for (const auto& c : test::capture_cases()) {
    std::atomic<int> fires{0};
    listener_->set_hotkey({"f6"}, [&] { ++fires; });
    std::mutex result_mu;
    std::optional<KeyCombo> result;
    std::atomic<int> deliveries{0};
    clear_logs();
    listener_->start_capture(
        [&](const KeyCombo& r) {
          std::lock_guard lock(result_mu);
          result = r;
          ++deliveries;
        },
        c.multi);
    run(c.script);
    // A capture still running is ended by F12, which shows what it held.
    if (!c.result) run("+f12 -f12");
    ASSERT_TRUE(wait_for([&] { return deliveries > 0; })) << c.what;
    release_all();
    settle("f9");
    {
      std::lock_guard lock(result_mu);
      EXPECT_EQ(result, c.result ? *c.result : c.then_f12) << c.what;
    }
    EXPECT_EQ(deliveries.load(), 1) << c.what;
    EXPECT_EQ(fires.load(), 0) << c.what;
    // Only the sentinel's press came after the capture; nothing during it.
    EXPECT_EQ(pressed_log(), Names{"f9"}) << c.what;
  }
}

TEST_F(HotkeyX11, ReceiverInstallsHotkeyOnListenerThread) {
  std::atomic<int> fires{0};
  std::atomic<int> deliveries{0};
  listener_->set_hotkey({"f6"}, [&] { ++fires; });
  listener_->start_capture(
      [&](const KeyCombo& keys) {
        listener_->set_hotkey(keys, [&] { ++fires; });
        ++deliveries;
      },
      true);
  run("+ctrl_l +f7");
  ASSERT_TRUE(wait_for([&] { return deliveries > 0; }));
  run("-f7 +f7");
  ASSERT_TRUE(wait_for([&] { return fires > 0; })) << "the captured hotkey never fired";
  release_all();
  settle();
  EXPECT_EQ(fires.load(), 1);
}

TEST_F(HotkeyX11, UnnamedKeysReachOnlyTheReleaseHook) {
  run("+~ -~");
  settle();
  EXPECT_EQ(pressed_log(), Names{"f12"});
  EXPECT_EQ(released_log(), (Names{"", "f12"}));
}

}  // namespace
}  // namespace corvalt
