#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

class QWidget;

namespace corvalt::ui {

// Tells the button presses that reach our windows from the X server's XTEST
// devices (what our own runs synthesise, among others) apart from presses of
// the user's pointer devices.
//
// Qt takes pointer input as XInput 2 events, and an XInput 2 event carries
// its source device, while the QMouseEvent it becomes names only the master
// pointer. The filter reads `sourceid` of every XI_ButtonPress before Qt
// handles it and remembers, by server time, whether the source is one of the
// XTEST slave devices (found by name with XIQueryDevice); a widget then asks
// about its QMouseEvent by that event's timestamp. Without X11 or XInput 2 no
// press is ever counted as synthetic.
class SyntheticInputFilter : public QAbstractNativeEventFilter {
 public:
  // Installs itself on the application (which must exist) and removes
  // itself when destroyed.
  SyntheticInputFilter();
  ~SyntheticInputFilter() override;
  SyntheticInputFilter(const SyntheticInputFilter&) = delete;
  SyntheticInputFilter& operator=(const SyntheticInputFilter&) = delete;

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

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
  void remember(std::uint64_t time, bool synthetic);

  int opcode_ = 0;
  bool installed_ = false;
  std::set<int> known_devices_;
  std::set<int> xtest_devices_;
  std::optional<std::set<int>> override_;
  struct Press {
    std::uint64_t time = 0;
    bool synthetic = false;
  };
  // Several presses can be read before Qt delivers the first of them.
  std::array<Press, 16> recent_{};
  std::size_t next_ = 0;
};

// Swallows the presses on one widget that the filter marks synthetic while
// `active` says so, so that input a run synthesises never operates the
// widget. Presses from the user's devices, and activation by keyboard or
// assistive technology (which send no press), pass untouched.
class SyntheticPressGuard : public QObject {
  Q_OBJECT
 public:
  SyntheticPressGuard(QWidget* widget, SyntheticInputFilter& filter, std::function<bool()> active);

  // How many presses it has swallowed.
  int swallowed() const { return swallowed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> widget_;
  SyntheticInputFilter& filter_;
  std::function<bool()> active_;
  int swallowed_ = 0;
};

}  // namespace corvalt::ui
