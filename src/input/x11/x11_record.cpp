#include "input/x11/x11_record.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <chrono>

#include "input/input_service.h"
#include "input/x11/x11_connection.h"

namespace corvalt::x11 {

namespace {

// How often the listener thread wakes for a round trip when nothing arrives.
constexpr int kKeepAliveMs = 4;
// How long a stop waits for the server's end-of-data before giving up.
constexpr auto kStopGrace = std::chrono::seconds(2);

std::unique_ptr<Connection> open_or_throw(const std::string& name) {
  std::string error;
  auto c = Connection::open(name, &error);
  if (!c) throw InputError(error);
  return c;
}

}  // namespace

RecordLoop::RecordLoop(const std::string& display_name, int first_type, int last_type,
                       Handler handler)
    : handler_(std::move(handler)) {
  control_ = open_or_throw(display_name);
  int opcode, event_base, error_base;
  // Asked by name first: XRecordQueryVersion prints to stderr when the
  // extension is missing.
  if (!XQueryExtension(control_->get(), "RECORD", &opcode, &event_base, &error_base))
    throw InputError("the X server has no RECORD extension");
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(control_->get(), &major, &minor))
    throw InputError("the X server has no RECORD extension");
  data_ = open_or_throw(display_name);
  helper_ = open_or_throw(display_name);

  int xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion, xkb_error;
  if (XkbQueryExtension(helper_->get(), &opcode, &xkb_event_base_, &xkb_error, &xkb_major,
                        &xkb_minor))
    XkbSelectEvents(helper_->get(), XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
  else
    xkb_event_base_ = -1;
  helper_->sync_and_take_error();

  XRecordRange* range = XRecordAllocRange();
  if (!range) throw InputError("cannot allocate a RECORD range");
  range->device_events.first = static_cast<unsigned char>(first_type);
  range->device_events.last = static_cast<unsigned char>(last_type);
  XID clients = XRecordAllClients;  // every client, present and future
  context_ = XRecordCreateContext(control_->get(), 0, &clients, 1, &range, 1);
  XFree(range);
  if (!context_ || control_->sync_and_take_error() != 0)
    throw InputError("the X server refused to create a RECORD context");

  auto on_data = [](XPointer closure, XRecordInterceptData* d) {
    auto* self = reinterpret_cast<RecordLoop*>(closure);
    if (d->category == XRecordFromServer && !self->stopping_ && d->data)
      self->deliver(d->data);
    else if (d->category == XRecordStartOfData)
      self->started_ = true;
    else if (d->category == XRecordEndOfData)
      self->finished_ = true;
    XRecordFreeData(d);
  };
  if (!XRecordEnableContextAsync(data_->get(), context_, on_data,
                                 reinterpret_cast<XPointer>(this))) {
    XRecordFreeContext(control_->get(), context_);
    control_->sync_and_take_error();
    throw InputError("the X server refused to start recording");
  }
  // Wait for the server to confirm, so that every event after this
  // constructor returns is recorded.
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  while (!started_ && !data_->lost() && std::chrono::steady_clock::now() < deadline) {
    XRecordProcessReplies(data_->get());
    if (started_) break;
    pollfd p{ConnectionNumber(data_->get()), POLLIN, 0};
    poll(&p, 1, kKeepAliveMs);
  }
  if (!started_) {
    XRecordDisableContext(control_->get(), context_);
    XRecordFreeContext(control_->get(), context_);
    control_->sync_and_take_error();
    throw InputError("the X server did not start recording");
  }
  thread_ = std::thread([this] { run(); });
}

RecordLoop::~RecordLoop() {
  stop();
}

void RecordLoop::stop() {
  std::lock_guard<std::mutex> lock(stop_mutex_);
  if (stopped_) return;
  stopped_ = true;
  stopping_ = true;
  if (!control_->lost()) {
    XRecordDisableContext(control_->get(), context_);
    XFlush(control_->get());
  }
  if (thread_.joinable()) thread_.join();
  if (!control_->lost()) {
    XRecordFreeContext(control_->get(), context_);
    control_->sync_and_take_error();
  }
  helper_.reset();
  data_.reset();
  control_.reset();
}

void RecordLoop::run() {
  const int fd = ConnectionNumber(data_->get());
  std::chrono::steady_clock::time_point give_up{};
  while (!finished_ && !data_->lost()) {
    XRecordProcessReplies(data_->get());
    if (finished_ || data_->lost()) break;
    follow_keymap();
    if (stopping_) {
      auto now = std::chrono::steady_clock::now();
      if (give_up == std::chrono::steady_clock::time_point{}) give_up = now + kStopGrace;
      if (now > give_up) break;
    }
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, kKeepAliveMs);
  }
}

void RecordLoop::follow_keymap() {
  Display* dpy = helper_->get();
  if (helper_->lost()) return;
  // The round trip also makes the server hand over recorded events.
  XSync(dpy, False);
  while (XPending(dpy) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
    } else if (xkb_event_base_ >= 0 && ev.type == xkb_event_base_) {
      auto* xkb = reinterpret_cast<XkbEvent*>(&ev);
      if (xkb->any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb->map);
    }
  }
}

void RecordLoop::deliver(const unsigned char* wire) {
  const auto* ev = reinterpret_cast<const xEvent*>(wire);
  RecordedEvent e;
  e.type = ev->u.u.type & 0x7f;
  e.detail = ev->u.u.detail;
  e.state = ev->u.keyButtonPointer.state;
  e.root_x = ev->u.keyButtonPointer.rootX;
  e.root_y = ev->u.keyButtonPointer.rootY;
  if (e.type == KeyPress || e.type == KeyRelease) {
    // A keymap change that preceded this key reaches the helper connection
    // before the reply to this round trip.
    follow_keymap();
    KeySym ks = NoSymbol;
    unsigned int consumed = 0;
    if (!helper_->lost() &&
        XkbLookupKeySym(helper_->get(), static_cast<KeyCode>(e.detail), e.state, &consumed, &ks))
      e.keysym = ks;
  }
  if (handler_) handler_(e);
}

}  // namespace corvalt::x11
