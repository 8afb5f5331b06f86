#include "ui/synthetic_key_guard.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace corvalt::ui {

namespace {

// Raw events are noted only for the few core events that follow at once.
constexpr std::size_t kPendingLimit = 64;
// Keys a run synthesised just before it stopped can still be on their way.
constexpr std::chrono::milliseconds kGrace(300);

}  // namespace

void SyntheticKeyTracker::note_synthetic(bool press, std::uint32_t keycode, std::uint32_t time) {
  pending_.push_back({press, keycode, time});
  if (pending_.size() > kPendingLimit) pending_.pop_front();
}

bool SyntheticKeyTracker::take(bool press, std::uint32_t keycode, std::uint32_t time) {
  const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Entry& e) {
    return e.press == press && e.keycode == keycode && e.time == time;
  });
  if (it == pending_.end()) return false;
  pending_.erase(pending_.begin(), it + 1);  // anything older has no core event coming
  return true;
}

SyntheticKeyGuard::SyntheticKeyGuard(std::function<bool()> armed) : armed_(std::move(armed)) {}

SyntheticKeyGuard::~SyntheticKeyGuard() {
  if (auto* app = qApp) app->removeNativeEventFilter(this);
}

std::unique_ptr<SyntheticKeyGuard> SyntheticKeyGuard::install(std::function<bool()> armed) {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return nullptr;
  std::unique_ptr<SyntheticKeyGuard> guard(new SyntheticKeyGuard(std::move(armed)));
  auto* c = x11->connection();
  guard->connection_ = c;
  const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
  if (!xi || !xi->present) return guard;  // no XInput: nothing to tell keys apart by
  guard->xi_opcode_ = xi->major_opcode;
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
  if (!screen.rem) return guard;
  guard->root_ = screen.data->root;
  guard->select();
  qApp->installNativeEventFilter(guard.get());
  return guard;
}

// Raw key events of each XTEST keyboard, selected per device so that the
// selection leaves alone what Qt itself selects on the root window for all
// devices.
bool SyntheticKeyGuard::select() {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  std::set<std::uint16_t> found;
  xcb_input_xi_query_device_reply_t* reply = xcb_input_xi_query_device_reply(
      c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr);
  if (!reply) return false;
  for (auto it = xcb_input_xi_query_device_infos_iterator(reply); it.rem;
       xcb_input_xi_device_info_next(&it)) {
    const xcb_input_xi_device_info_t* info = it.data;
    if (info->type != XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD) continue;
    const std::string_view name(xcb_input_xi_device_info_name(info),
                                xcb_input_xi_device_info_name_length(info));
    if (name.find("XTEST") != std::string_view::npos) found.insert(info->deviceid);
  }
  std::free(reply);

  for (std::uint16_t id : found) {
    if (xtest_keyboards_.count(id)) continue;
    struct {
      xcb_input_event_mask_t header;
      std::uint32_t mask;
    } mask{{id, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    xcb_input_xi_select_events(c, root_, 1, &mask.header);
  }
  xcb_flush(c);
  xtest_keyboards_ = std::move(found);
  return true;
}

bool SyntheticKeyGuard::armed_now() {
  const auto now = std::chrono::steady_clock::now();
  if (armed_ && armed_()) {
    last_armed_ = now;
    return true;
  }
  return last_armed_ != std::chrono::steady_clock::time_point{} && now - last_armed_ < kGrace;
}

bool SyntheticKeyGuard::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t" || !message) return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  const std::uint8_t kind = event->response_type & 0x7f;
  if (kind == XCB_GE_GENERIC) {
    auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
    if (xi_opcode_ == 0 || ge->extension != xi_opcode_) return false;
    if (ge->event_type == XCB_INPUT_RAW_KEY_PRESS || ge->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
      auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
      if ((xtest_keyboards_.count(raw->sourceid) || xtest_keyboards_.count(raw->deviceid)) &&
          armed_now())
        tracker_.note_synthetic(ge->event_type == XCB_INPUT_RAW_KEY_PRESS, raw->detail, raw->time);
    } else if (ge->event_type == XCB_INPUT_HIERARCHY) {
      select();  // a new master brings its own XTEST keyboard
    }
    return false;
  }
  if (kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE) {
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    return tracker_.take(kind == XCB_KEY_PRESS, key->detail, key->time);
  }
  return false;
}

}  // namespace corvalt::ui
