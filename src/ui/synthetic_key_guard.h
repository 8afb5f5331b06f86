#pragma once

#include <QAbstractNativeEventFilter>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>

namespace corvalt::ui {

// Pairs the X server's raw key events from the XTEST devices with the core key
// events made from them. A raw event and the core event of one device event
// share the keycode and the server time, and on one connection the raw event
// arrives first. Pure bookkeeping, tested without a server.
class SyntheticKeyTracker {
 public:
  // A raw key event from an XTEST device.
  void note_synthetic(bool press, std::uint32_t keycode, std::uint32_t time);
  // Whether this core key event came from a noted raw event (forgotten then).
  bool take(bool press, std::uint32_t keycode, std::uint32_t time);

 private:
  struct Entry {
    bool press;
    std::uint32_t keycode;
    std::uint32_t time;
  };
  std::deque<Entry> pending_;
};

// Keeps the keys that the window's own runs and playbacks synthesise away from
// the window: while `armed` holds (a run is in progress) and for a moment after
// it (keys still on their way), a core key event that the server made from
// XTEST input is dropped before Qt sees it. The user's own keys, and XTEST
// input while nothing runs (an on-screen keyboard), pass.
//
// Qt takes keys as core events, which name no device; raw XInput 2 events
// do (their source device), so the guard selects raw key events of the XTEST
// devices on Qt's own connection, where they arrive in order with the core
// events. Without XInput 2 it does nothing.
class SyntheticKeyGuard : public QAbstractNativeEventFilter {
 public:
  // Installs the guard on the application (xcb only); nothing elsewhere.
  static std::unique_ptr<SyntheticKeyGuard> install(std::function<bool()> armed);
  ~SyntheticKeyGuard() override;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

  // The XTEST keyboards it listens to (empty when it could not select).
  const std::set<std::uint16_t>& xtest_keyboards() const { return xtest_keyboards_; }

 private:
  explicit SyntheticKeyGuard(std::function<bool()> armed);
  bool select();
  bool armed_now();

  std::function<bool()> armed_;
  std::chrono::steady_clock::time_point last_armed_{};
  void* connection_ = nullptr;  // xcb_connection_t of the application
  std::uint32_t root_ = 0;
  std::uint8_t xi_opcode_ = 0;
  std::set<std::uint16_t> xtest_keyboards_;
  SyntheticKeyTracker tracker_;
};

}  // namespace corvalt::ui
