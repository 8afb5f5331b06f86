#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "input/x11/x11_keysyms.h"

namespace corvalt::x11 {

class Connection;

// One device event as the server recorded it.
struct RecordedEvent {
  int type = 0;         // KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify
  unsigned detail = 0;  // keycode or button
  unsigned state = 0;   // modifier and button state before the event
  int root_x = 0;
  int root_y = 0;
  KeySymValue keysym = 0;  // key events: the keysym under `state`, 0 for none
};

// A global listener on the RECORD extension. It opens three connections of
// its own: a control connection that creates and disables the context, a
// data connection that receives the recorded events on the listener thread,
// and a helper connection that follows keymap changes (so remapped keys
// still translate) and keeps a round trip going every few milliseconds (the
// server holds recorded events until some client gets output).
class RecordLoop {
 public:
  using Handler = std::function<void(const RecordedEvent&)>;

  // Records device events of types first_type..last_type from every client
  // and calls `handler` on the listener thread. Throws InputError when the
  // display cannot be opened or has no RECORD extension.
  RecordLoop(const std::string& display_name, int first_type, int last_type, Handler handler);
  ~RecordLoop();
  RecordLoop(const RecordLoop&) = delete;
  RecordLoop& operator=(const RecordLoop&) = delete;

  // Ends recording and joins the thread; after it no handler starts.
  // Idempotent; must not be called from the handler.
  void stop();

 private:
  void run();
  void deliver(const unsigned char* wire);
  void follow_keymap();

  Handler handler_;
  std::unique_ptr<Connection> control_;
  std::unique_ptr<Connection> data_;
  std::unique_ptr<Connection> helper_;
  unsigned long context_ = 0;
  int xkb_event_base_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::mutex stop_mutex_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace corvalt::x11
