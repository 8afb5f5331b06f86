#include "input/x11/x11_own_input_filter.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>

// After Qt: Xlib's macros (Bool, Status) break Qt headers included after it.
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace corvalt::x11 {

namespace {

// XInput 2 positions are 16.16 fixed point.
int whole(xcb_input_fp1616_t v) {
  return static_cast<int>(v >> 16);
}

// The server's XTEST devices ("Virtual core XTEST pointer" and its keyboard
// twin): what every XTEST client, this program's runs included, sends
// through.
std::set<std::uint16_t> xtest_devices(xcb_connection_t* c) {
  std::set<std::uint16_t> ids;
  auto* reply = xcb_input_xi_query_device_reply(
      c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr);
  if (!reply) return ids;
  for (auto it = xcb_input_xi_query_device_infos_iterator(reply); it.rem;
       xcb_input_xi_device_info_next(&it)) {
    const std::string name(xcb_input_xi_device_info_name(it.data),
                           xcb_input_xi_device_info_name_length(it.data));
    if (name.find("XTEST") != std::string::npos) ids.insert(it.data->deviceid);
  }
  std::free(reply);
  return ids;
}

class X11OwnInputFilter : public OwnInputFilter, public QAbstractNativeEventFilter {
 public:
  X11OwnInputFilter(std::shared_ptr<void> owner, OwnInputLog& log, int opcode,
                    std::function<bool()> armed)
      : owner_(std::move(owner)), log_(log), opcode_(opcode), armed_(std::move(armed)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  void on_device_button(std::function<void(bool pressed)> handler) override {
    device_button_ = std::move(handler);
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!device_button_ || opcode_ == 0 || !x11 || selected_raw_) return;
    // Raw events reach every client that selects them on the root window,
    // whatever window has the pointer and whoever holds a grab, each with
    // the device it came from.
    xcb_connection_t* c = x11->connection();
    xtest_ = xtest_devices(c);
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
      xcb_input_xi_select_events(c, it.data->root, 1, &mask.head);
    xcb_flush(c);
    selected_raw_ = true;
  }
  ~X11OwnInputFilter() override {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }

  int dropped_presses() const override { return dropped_presses_; }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !message) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
      case XCB_GE_GENERIC:
        return generic(reinterpret_cast<xcb_ge_generic_event_t*>(event));
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        const bool press = (event->response_type & 0x7f) == XCB_KEY_PRESS;
        return armed_now() && drop(press, log_.take_key(key->detail, press));
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
        const bool press = (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
        return armed_now() && drop(press, log_.take_button(button->detail, press,
                                                           {button->root_x, button->root_y}));
      }
      case XCB_MOTION_NOTIFY: {
        auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
        return armed_now() && log_.take_move({motion->root_x, motion->root_y});
      }
      default:
        return false;
    }
  }

 private:
  bool generic(xcb_ge_generic_event_t* ge) {
    if (opcode_ == 0 || ge->extension != opcode_) return false;
    if (ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS ||
        ge->event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
      // Selected here, not by Qt, which has no use for them.
      auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(ge);
      if (device_button_ && raw->detail >= 1 && raw->detail <= 3 &&
          xtest_.count(raw->sourceid) == 0)
        device_button_(ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS);
      return true;
    }
    const bool press = ge->event_type == XCB_INPUT_BUTTON_PRESS;
    if (!press && ge->event_type != XCB_INPUT_BUTTON_RELEASE && ge->event_type != XCB_INPUT_MOTION)
      return false;
    if (!armed_now()) return false;
    // Press, release and motion share this layout.
    auto* e = reinterpret_cast<xcb_input_button_press_event_t*>(ge);
    const Point at{whole(e->root_x), whole(e->root_y)};
    Decided seen{ge->event_type, e->detail, e->time, e->deviceid, at, false};
    // Qt selects the pointer's events both on the master pointer and on the
    // slave that sent them, so each arrives twice, once per device: the
    // second copy goes the way of the first without asking the log again.
    const auto twin = std::find_if(decided_.begin(), decided_.end(), [&](const Decided& d) {
      return d.type == seen.type && d.detail == seen.detail && d.time == seen.time &&
             d.at == seen.at && d.device != seen.device;
    });
    if (twin != decided_.end()) {
      const bool dropped = twin->dropped;
      decided_.erase(twin);
      return dropped;
    }
    const bool ours = ge->event_type == XCB_INPUT_MOTION
                          ? log_.take_move(at)
                          : drop(press, log_.take_button(static_cast<int>(e->detail), press, at));
    if (decided_.size() >= kTwinLimit) decided_.pop_front();
    seen.dropped = ours;
    decided_.push_back(seen);
    return ours;
  }

  bool drop(bool press, bool ours) {
    dropped_presses_ += ours && press;
    return ours;
  }

  // While a run is on, and for as long after as its last events can take to
  // arrive.
  bool armed_now() {
    const auto now = std::chrono::steady_clock::now();
    if (armed_ && armed_()) {
      last_armed_ = now;
      return true;
    }
    return last_armed_ != std::chrono::steady_clock::time_point{} &&
           now - last_armed_ < OwnInputLog::kWindow;
  }

  std::shared_ptr<void> owner_;
  std::function<void(bool)> device_button_;
  std::set<std::uint16_t> xtest_;
  bool selected_raw_ = false;
  OwnInputLog& log_;
  int opcode_;
  std::function<bool()> armed_;
  std::chrono::steady_clock::time_point last_armed_{};
  int dropped_presses_ = 0;
  struct Decided {
    std::uint16_t type = 0;
    std::uint32_t detail = 0;
    std::uint32_t time = 0;
    std::uint16_t device = 0;
    Point at;
    bool dropped = false;
  };
  // Events whose second copy has not come yet, and what became of them.
  static constexpr std::size_t kTwinLimit = 64;
  std::deque<Decided> decided_;
};

}  // namespace

std::unique_ptr<OwnInputFilter> make_own_input_filter(std::shared_ptr<void> owner, OwnInputLog& log,
                                                      int xinput_opcode,
                                                      std::function<bool()> armed) {
  if (!QCoreApplication::instance()) return nullptr;
  return std::make_unique<X11OwnInputFilter>(std::move(owner), log, xinput_opcode,
                                             std::move(armed));
}

}  // namespace corvalt::x11
