#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "input/xkb/keysyms.h"

namespace corvalt::x11 {

class Connection;

// One device event as the server recorded it.
struct RecordedEvent {
  int type = 0;         // KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify
  unsigned detail = 0;  // keycode or button
  unsigned state = 0;   // modifier and button state before the event
  int root_x = 0;
  int root_y = 0;
  xkb::KeySymValue keysym = 0;  // key events: the keysym under `state`, 0 for none
  // Key events: the XInput 2 device the event came from (0: unknown), and
  // whether that is one of the server's XTEST devices (synthesised input;
  // known to the raw key listener only).
  int source_device = 0;
  bool from_xtest = false;
  // The server's time of the event, in milliseconds (wraps at 2^32).
  std::uint32_t server_time = 0;
};

// A global listener on the RECORD extension. It opens three connections of
// its own: a control connection that creates and disables the context, a
// data connection that receives the recorded events on the listener thread,
// and a helper connection that follows keymap changes (so remapped keys
// still translate) and hears XInput 2 raw events.
//
// The server holds recorded events in a small buffer that it flushes only
// when some client gets output. The raw events are that output: the server
// writes one to the helper connection for every device event, so the record
// buffer goes out with it and the thread sleeps in poll() while nothing
// happens. They also give each key its source device. A server without
// XInput 2.2 gets the old keep-alive: a round trip every few milliseconds.
class RecordLoop {
 public:
  using Handler = std::function<void(const RecordedEvent&)>;

  // Records device events of types first_type..last_type from every client
  // and calls `handler` on the listener thread. Throws InputError when the
  // display cannot be opened or has no RECORD extension.
  //
  // `gather`: once input has woken the thread, how long it lets further
  // input gather before it reads again. A listener that need not hear each
  // event at once (its events carry the server's time) saves a wake-up and
  // a round trip per event of a burst; 0 reads each event as it comes.
  RecordLoop(const std::string& display_name, int first_type, int last_type, Handler handler,
             std::chrono::milliseconds gather = std::chrono::milliseconds(0));
  ~RecordLoop();
  RecordLoop(const RecordLoop&) = delete;
  RecordLoop& operator=(const RecordLoop&) = delete;

  // Ends recording and joins the thread; after it no handler starts.
  // Idempotent; must not be called from the handler.
  void stop();

  // Whether raw events wake the thread (false: the keep-alive round trip).
  bool wakes_on_raw_events() const { return xi_opcode_ >= 0; }

 private:
  struct RawKey {
    bool press;
    unsigned keycode;
    int source;
  };

  void run();
  void deliver(const unsigned char* wire);
  void select_raw_events(int first_type, int last_type);
  // Handles every event queued on the helper connection; with `sync`, after
  // a round trip, so that everything the server sent before is in.
  void drain_helper(bool sync);
  // Takes the raw event of key event `e` from the queue; false if not there.
  bool match_source(RecordedEvent& e);
  // Hands on the recorded events whose keys have their raw event (all of
  // them with `force`), in order.
  void deliver_pending(bool force);
  // Translates a key event's keycode and calls the handler.
  void finish(RecordedEvent& e);

  Handler handler_;
  std::chrono::milliseconds gather_;
  std::unique_ptr<Connection> control_;
  std::unique_ptr<Connection> data_;
  std::unique_ptr<Connection> helper_;
  unsigned long context_ = 0;
  int xkb_event_base_ = 0;
  int xi_opcode_ = -1;  // -1: no XInput 2.2, keep-alive instead
  // Raw events heard since the last round trip: the recorded events that
  // came with them are still held by the server.
  int raw_unflushed_ = 0;
  bool keep_keys_ = false;  // raw key events are queued for their source
  std::deque<RawKey> raw_keys_;
  std::deque<RecordedEvent> pending_;  // recorded, waiting for a key's raw event
  std::chrono::steady_clock::time_point pending_since_;
  int wake_fd_ = -1;  // eventfd that stop() writes to
  std::atomic<bool> stopping_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::mutex stop_mutex_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace corvalt::x11
