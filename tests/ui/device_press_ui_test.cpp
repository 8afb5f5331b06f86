// A press of the user's own mouse on the run button while a run holds the
// button down: heard as a raw XInput 2 event from a device that is not
// XTEST. Xvfb has no such device, so the events are built here and handed
// to the window's native event filters as Qt would hand them over.
#include <gtest/gtest.h>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMouseEvent>

#include <cstdint>
#include <string>

#include "app_support.h"
#include "storage/config.h"
#include "support/x_display.h"
#include "ui/widgets/kit_button.h"

// After Qt: Xlib's macros (Bool, Status) break Qt headers included after it.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace corvalt {
namespace {

using namespace corvalt::test;

class DevicePressUi : public AppWindowTest {};

// A raw XInput 2 button event as the server sends it to the clients that
// select raw events, from the device `source`. Xvfb has no device besides
// XTEST, so a physical mouse's events are built here.
xcb_input_raw_button_press_event_t raw_button(bool press, std::uint16_t source) {
  static const int opcode = [] {
    auto dpy = test::open_display();
    int op = 0, event = 0, error = 0;
    XQueryExtension(dpy.get(), "XInputExtension", &op, &event, &error);
    return op;
  }();
  xcb_input_raw_button_press_event_t e{};
  e.response_type = XCB_GE_GENERIC;
  e.extension = static_cast<std::uint8_t>(opcode);
  e.event_type = press ? XCB_INPUT_RAW_BUTTON_PRESS : XCB_INPUT_RAW_BUTTON_RELEASE;
  e.deviceid = 2;  // the master pointer
  e.detail = 1;
  e.sourceid = source;
  return e;
}

void deliver(xcb_input_raw_button_press_event_t e) {
  qintptr result = 0;
  QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &e, &result);
}

// The XTEST pointer's device id, which every XTEST client's clicks come from.
std::uint16_t xtest_pointer_id() {
  auto dpy = test::open_display();
  int n = 0;
  XIDeviceInfo* devices = XIQueryDevice(dpy.get(), XIAllDevices, &n);
  std::uint16_t id = 0;
  for (int i = 0; i < n; ++i)
    if (std::string(devices[i].name) == "Virtual core XTEST pointer") id = devices[i].deviceid;
  XIFreeDeviceInfo(devices);
  return id;
}

// With Hold set the run keeps the button down most of the time, so a real
// press on Stop changes no button state and no press reaches the window: the
// press of a physical pointing device, heard as a raw event, stops the run.
// A press that does reach the button stops it once, through its click; XTEST
// presses (the run's own, other tools') are left to the window's filter.
TEST_F(DevicePressUi, APhysicalPressOnTheRunButtonStopsAHoldingRun) {
  const std::uint16_t xtest = xtest_pointer_id();
  ASSERT_NE(xtest, 0);
  const std::uint16_t mouse = 250;  // a physical mouse
  struct Case {
    const char* what;
    std::uint16_t source;
    bool widget_press;  // the press reaches the button as well
    bool stops;
  };
  const Case cases[] = {{"XTEST", xtest, false, false},
                        {"a physical mouse, the button held by the run", mouse, false, true},
                        {"a physical mouse, the press reaching the button", mouse, true, true}};
  Config cfg;
  cfg.hold_ms = 80;
  save_config(cfg);
  open();
  test::interval_entry(*app_)->setText("100");
  const QPoint center = run_button(*app_)->mapToGlobal(run_button(*app_)->rect().center());
  test::shared_input()->create_mouse()->set_position(center.x(), center.y());
  test::spin(30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer(app_).do_toggle();
    ASSERT_TRUE(peer(app_).runner().running());
    test::spin(150);
    deliver(raw_button(true, c.source));
    if (c.widget_press) {
      const QPoint at = run_button(*app_)->rect().center();
      QMouseEvent press(QEvent::MouseButtonPress, at, run_button(*app_)->mapToGlobal(at),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(run_button(*app_), &press);
      QMouseEvent release(QEvent::MouseButtonRelease, at, run_button(*app_)->mapToGlobal(at),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(run_button(*app_), &release);
    }
    deliver(raw_button(false, c.source));
    test::spin(400);
    EXPECT_EQ(peer(app_).runner().running(), !c.stops);
    EXPECT_EQ(run_button(*app_)->text(), c.stops ? "Start" : "Stop");
    if (peer(app_).runner().running()) peer(app_).do_toggle();
    ASSERT_FALSE(peer(app_).runner().running());
  }
  EXPECT_TRUE(
      test::wait_until([] { return test::shared_input()->own_input()->size() == 0; }, 3000));
}

}  // namespace
}  // namespace corvalt
