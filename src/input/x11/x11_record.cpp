#include "input/x11/x11_record.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "input/input_service.h"
#include "input/x11/x11_connection.h"

namespace corvalt::x11 {

namespace {

// Without XInput 2: how often the listener thread wakes for a round trip.
constexpr int kKeepAliveMs = 4;
// Raw key events kept for matching with recorded ones; more means the two
// streams went apart (a key event the server did not record).
constexpr std::size_t kMaxRawKeys = 65536;
// How long a recorded key waits for its raw event before it goes out without.
constexpr std::chrono::milliseconds kRawWait{200};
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
                       Handler handler, std::chrono::milliseconds gather)
    : handler_(std::move(handler)), gather_(gather) {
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
  select_raw_events(first_type, last_type);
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
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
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
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake_fd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) close(wake_fd_);
  if (!control_->lost()) {
    XRecordFreeContext(control_->get(), context_);
    control_->sync_and_take_error();
  }
  helper_.reset();
  data_.reset();
  control_.reset();
}

void RecordLoop::select_raw_events(int first_type, int last_type) {
  Display* dpy = helper_->get();
  int opcode, event_base, error_base;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event_base, &error_base)) return;
  // 2.1 is the first version that sends raw events to every client that
  // selects them, also while another client holds a grab.
  int major = 2, minor = 2;
  if (XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
    return;
  auto wanted = [&](int core) { return first_type <= core && core <= last_type; };
  unsigned char raw_bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (wanted(KeyPress) || wanted(KeyRelease)) {
    XISetMask(raw_bits, XI_RawKeyPress);
    XISetMask(raw_bits, XI_RawKeyRelease);
    keep_keys_ = true;
  }
  if (wanted(ButtonPress) || wanted(ButtonRelease)) {
    XISetMask(raw_bits, XI_RawButtonPress);
    XISetMask(raw_bits, XI_RawButtonRelease);
  }
  if (wanted(MotionNotify)) XISetMask(raw_bits, XI_RawMotion);
  // Master devices: one raw event for each event, whichever slave sent it.
  XIEventMask mask{XIAllMasterDevices, sizeof raw_bits, raw_bits};
  XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
  if (helper_->sync_and_take_error() != 0) return;
  xi_opcode_ = opcode;
}

void RecordLoop::run() {
  const int data_fd = ConnectionNumber(data_->get());
  const int helper_fd = ConnectionNumber(helper_->get());
  std::chrono::steady_clock::time_point give_up{};
  while (!finished_ && !data_->lost()) {
    XRecordProcessReplies(data_->get());
    if (finished_ || data_->lost()) break;
    // The server hands recorded events over only after it has sent some
    // client a reply: without raw events a round trip every few
    // milliseconds; with them, one after each batch of raw events, and again
    // while they keep coming.
    if (!wakes_on_raw_events()) {
      drain_helper(true);
    } else {
      drain_helper(false);
      if (raw_unflushed_ > 0) drain_helper(true);
      deliver_pending(false);
    }
    int timeout = !wakes_on_raw_events() ? kKeepAliveMs
                  : raw_unflushed_ > 0   ? 0
                  : !pending_.empty()    ? static_cast<int>(kRawWait.count()) + 1
                                         : -1;
    if (stopping_) {
      const auto now = std::chrono::steady_clock::now();
      if (give_up == std::chrono::steady_clock::time_point{}) give_up = now + kStopGrace;
      if (now > give_up) break;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(give_up - now).count() + 1;
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    pollfd p[3] = {{data_fd, POLLIN, 0}, {helper_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    poll(p, 3, timeout);
    const bool input = (p[0].revents | p[1].revents) & POLLIN;
    if (input && gather_.count() > 0 && !stopping_ && !(p[2].revents & POLLIN)) {
      // Only a stop ends the wait early.
      p[0].fd = p[1].fd = -1;
      poll(p, 3, static_cast<int>(gather_.count()));
    }
    if (p[2].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] auto got = read(wake_fd_, &count, sizeof count);
    }
  }
  if (!stopping_) deliver_pending(true);
}

void RecordLoop::drain_helper(bool sync) {
  Display* dpy = helper_->get();
  if (helper_->lost()) return;
  if (sync) {
    raw_unflushed_ = 0;
    XSync(dpy, False);
  }
  while (XPending(dpy) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
    } else if (xkb_event_base_ >= 0 && ev.type == xkb_event_base_) {
      auto* xkb = reinterpret_cast<XkbEvent*>(&ev);
      if (xkb->any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb->map);
    } else if (ev.type == GenericEvent && ev.xcookie.extension == xi_opcode_) {
      // Only the count matters, but for keys: their payload is decoded only
      // for them (a burst of motion costs nothing more than its reading).
      const int type = ev.xcookie.evtype;
      ++raw_unflushed_;
      if (keep_keys_ && (type == XI_RawKeyPress || type == XI_RawKeyRelease) &&
          XGetEventData(dpy, &ev.xcookie)) {
        const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
        if (raw_keys_.size() >= kMaxRawKeys) raw_keys_.pop_front();
        raw_keys_.push_back(
            {type == XI_RawKeyPress, static_cast<unsigned>(raw->detail), raw->sourceid});
        XFreeEventData(dpy, &ev.xcookie);
      }
    }
  }
}

bool RecordLoop::match_source(RecordedEvent& e) {
  const bool press = e.type == KeyPress;
  auto it = std::find_if(raw_keys_.begin(), raw_keys_.end(), [&](const RawKey& r) {
    return r.press == press && r.keycode == e.detail;
  });
  if (it == raw_keys_.end()) return false;
  // Raw events before the match belong to key events the server did not
  // record (none are expected); they can never match later.
  e.source_device = it->source;
  raw_keys_.erase(raw_keys_.begin(), it + 1);
  return true;
}

void RecordLoop::deliver(const unsigned char* wire) {
  const auto* ev = reinterpret_cast<const xEvent*>(wire);
  RecordedEvent e;
  e.type = ev->u.u.type & 0x7f;
  e.detail = ev->u.u.detail;
  e.state = ev->u.keyButtonPointer.state;
  e.root_x = ev->u.keyButtonPointer.rootX;
  e.root_y = ev->u.keyButtonPointer.rootY;
  e.server_time = ev->u.keyButtonPointer.time;
  if (!keep_keys_) {
    // A keymap change that preceded a key reaches the helper connection
    // before the reply to this round trip.
    if (e.type == KeyPress || e.type == KeyRelease) drain_helper(true);
    finish(e);
    return;
  }
  // With raw events, a key waits for its own raw event instead: once that is
  // in, so is every keymap change before it. No round trip here, so the
  // thread keeps reading at the pace of a burst (the server drops recorded
  // events that meet a full output buffer).
  if (pending_.empty()) pending_since_ = std::chrono::steady_clock::now();
  pending_.push_back(e);
  deliver_pending(false);
}

void RecordLoop::deliver_pending(bool force) {
  if (stopping_) pending_.clear();
  if (pending_.empty()) return;
  drain_helper(false);
  if (!force && std::chrono::steady_clock::now() - pending_since_ > kRawWait) {
    // A raw event that never came: a round trip brings whatever is left.
    drain_helper(true);
    force = true;
  }
  while (!pending_.empty()) {
    RecordedEvent& e = pending_.front();
    const bool key = e.type == KeyPress || e.type == KeyRelease;
    if (key && !match_source(e) && !force) break;
    RecordedEvent ready = e;
    pending_.pop_front();
    pending_since_ = std::chrono::steady_clock::now();
    finish(ready);
  }
}

void RecordLoop::finish(RecordedEvent& e) {
  if (e.type == KeyPress || e.type == KeyRelease) {
    KeySym ks = NoSymbol;
    unsigned int consumed = 0;
    if (!helper_->lost() &&
        XkbLookupKeySym(helper_->get(), static_cast<KeyCode>(e.detail), e.state, &consumed, &ks))
      e.keysym = ks;
  }
  if (handler_) handler_(e);
}

}  // namespace corvalt::x11
