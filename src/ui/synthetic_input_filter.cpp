#include "ui/synthetic_input_filter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace corvalt::ui {

namespace {

// After a run ends, the clicks it synthesised last may still be on their way
// (in the server, or read but not yet handled when the UI thread lags): a
// click of a 1 ms run resting on the run button would start the run again
// right after the hotkey stopped it. XTEST pointer input stays dropped until
// it pauses this long.
constexpr std::chrono::milliseconds kTrailGap(250);

xcb_connection_t* x_connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

SyntheticInputFilter::SyntheticInputFilter() {
  if (xcb_connection_t* c = x_connection()) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
    if (ext && ext->present) opcode_ = ext->major_opcode;
    query_devices();
  }
  if (QCoreApplication* app = QCoreApplication::instance()) {
    app->installNativeEventFilter(this);
    installed_ = true;
  }
}

SyntheticInputFilter::~SyntheticInputFilter() {
  if (installed_ && QCoreApplication::instance())
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void SyntheticInputFilter::query_devices() {
  known_devices_.clear();
  xtest_devices_.clear();
  xcb_connection_t* c = x_connection();
  if (!c || !opcode_) return;
  auto cookie = xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL);
  xcb_input_xi_query_device_reply_t* reply = xcb_input_xi_query_device_reply(c, cookie, nullptr);
  if (!reply) return;
  for (auto it = xcb_input_xi_query_device_infos_iterator(reply); it.rem;
       xcb_input_xi_device_info_next(&it)) {
    const xcb_input_xi_device_info_t* info = it.data;
    known_devices_.insert(info->deviceid);
    const std::string_view name(xcb_input_xi_device_info_name(info),
                                xcb_input_xi_device_info_name_length(info));
    // The server makes one XTEST slave per master ("Virtual core XTEST
    // pointer", "... XTEST keyboard"); everything XTest sends comes from them.
    const bool slave = info->type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER ||
                       info->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD;
    if (slave && name.find("XTEST") != std::string_view::npos)
      xtest_devices_.insert(info->deviceid);
  }
  std::free(reply);
}

bool SyntheticInputFilter::is_synthetic_source(int device_id) {
  if (override_) return override_->count(device_id) > 0;
  if (!known_devices_.count(device_id)) query_devices();  // a device plugged in since
  return xtest_devices_.count(device_id) > 0;
}

void SyntheticInputFilter::set_synthetic_sources(std::optional<std::set<int>> ids) {
  override_ = std::move(ids);
}

void SyntheticInputFilter::remember(std::uint64_t time, bool synthetic) {
  recent_[next_] = {time, synthetic};
  next_ = (next_ + 1) % recent_.size();
}

bool SyntheticInputFilter::press_is_synthetic(std::uint64_t timestamp) const {
  // Newest first: a later press with the same server time wins.
  for (std::size_t i = 0; i < recent_.size(); ++i) {
    const Press& p = recent_[(next_ + recent_.size() - 1 - i) % recent_.size()];
    if (p.time == timestamp) return p.synthetic;
  }
  return false;
}

bool SyntheticInputFilter::nativeEventFilter(const QByteArray& event_type, void* message,
                                             qintptr*) {
  if (!opcode_ || event_type != "xcb_generic_event_t" || !message) return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
  auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
  if (ge->extension != opcode_) return false;
  const bool press = ge->event_type == XCB_INPUT_BUTTON_PRESS;
  if (!press && ge->event_type != XCB_INPUT_BUTTON_RELEASE && ge->event_type != XCB_INPUT_MOTION)
    return false;
  // Press, release and motion share this layout.
  auto* device_event = reinterpret_cast<xcb_input_button_press_event_t*>(event);
  const bool synthetic = is_synthetic_source(device_event->sourceid);
  if (press) remember(device_event->time, synthetic);
  if (synthetic && dropping_now()) {
    dropped_presses_ += press;
    return true;  // Qt never sees it
  }
  return false;
}

bool SyntheticInputFilter::dropping_now() {
  const auto now = std::chrono::steady_clock::now();
  const bool trailing =
      last_dropped_ != std::chrono::steady_clock::time_point{} && now - last_dropped_ < kTrailGap;
  if (!trailing && !(drop_when_ && drop_when_())) return false;
  last_dropped_ = now;
  return true;
}

void SyntheticInputFilter::drop_synthetic_pointer_input(std::function<bool()> when) {
  drop_when_ = std::move(when);
}

}  // namespace corvalt::ui
