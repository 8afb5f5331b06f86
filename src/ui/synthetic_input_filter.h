#pragma once

#include <QAbstractNativeEventFilter>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

namespace corvalt::ui {

// Tells the pointer input that reaches our windows from the X server's XTEST
// devices (what our own runs synthesise, among others) apart from input of
// the user's pointer devices, and keeps it away from the window while a run
// is active, so that nothing a run synthesises operates the window: a click
// run resting on the run button, or a playback whose recorded clicks hit
// it, does not toggle it.
//
// Qt takes pointer input as XInput 2 events, and an XInput 2 event carries
// its source device, while the QMouseEvent it becomes names only the master
// pointer. The filter reads `sourceid` of the XInput 2 pointer events before
// Qt handles them and checks it against the XTEST slave devices (found by
// name with XIQueryDevice). Dropping the events there, before Qt turns them
// into QMouseEvents, keeps a run that clicks every millisecond on the window
// from flooding the UI thread. Without X11 or XInput 2 nothing is counted as
// synthetic.
class SyntheticInputFilter : public QAbstractNativeEventFilter {
 public:
  // Installs itself on the application (which must exist) and removes
  // itself when destroyed.
  SyntheticInputFilter();
  ~SyntheticInputFilter() override;
  SyntheticInputFilter(const SyntheticInputFilter&) = delete;
  SyntheticInputFilter& operator=(const SyntheticInputFilter&) = delete;

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

  // While `when` holds, and after it until the XTEST pointer input pauses
  // for a quarter second, pointer presses, releases and moves from the XTEST
  // devices never reach the window. Input of the user's devices, keys, and
  // activation by assistive technology pass untouched.
  void drop_synthetic_pointer_input(std::function<bool()> when);
  // How many synthetic presses were dropped.
  int dropped_presses() const { return dropped_presses_; }

  // Whether the press Qt delivered with this timestamp came from an XTEST
  // device.
  bool press_is_synthetic(std::uint64_t timestamp) const;
  // Whether a device id is one of the XTEST devices (asks the server again
  // when it meets an id it has not seen).
  bool is_synthetic_source(int device_id);

  // Replaces the XTEST device ids found on the server (nothing: look them
  // up again). On a test server, where every input is XTEST, this lets a
  // test press as the user does.
  void set_synthetic_sources(std::optional<std::set<int>> ids);

  // The XInput 2 major opcode, or 0 without the extension (for tests that
  // build events).
  int xinput_opcode() const { return opcode_; }

 private:
  void query_devices();
  bool dropping_now();
  void remember(std::uint64_t time, bool synthetic);

  int opcode_ = 0;
  bool installed_ = false;
  std::set<int> known_devices_;
  std::set<int> xtest_devices_;
  std::optional<std::set<int>> override_;
  std::function<bool()> drop_when_;
  std::chrono::steady_clock::time_point last_dropped_{};
  int dropped_presses_ = 0;
  struct Press {
    std::uint64_t time = 0;
    bool synthetic = false;
  };
  // Several presses can be read before Qt delivers the first of them.
  std::array<Press, 16> recent_{};
  std::size_t next_ = 0;
};

}  // namespace corvalt::ui
