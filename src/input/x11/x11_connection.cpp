#include "input/x11/x11_connection.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace corvalt::x11 {

namespace {

std::mutex registry_mutex;
std::unordered_map<Display*, Connection*>& registry() {
  static std::unordered_map<Display*, Connection*> map;
  return map;
}
XErrorHandler previous_handler = nullptr;
XIOErrorHandler previous_io_handler = nullptr;
std::once_flag install_once;

}  // namespace

std::string display_label(const std::string& display_name) {
  if (!display_name.empty()) return display_name;
  const char* env = std::getenv("DISPLAY");
  return env ? env : "";
}

std::unique_ptr<Connection> Connection::open(const std::string& display_name, std::string* error) {
  Display* dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!dpy) {
    if (error) *error = "cannot open X display '" + display_label(display_name) + "'";
    return nullptr;
  }
  // Both handlers are process-wide; they act only for our own connections
  // and hand every other display to whatever handler was there before.
  std::call_once(install_once, [] {
    previous_handler = XSetErrorHandler(&Connection::on_error);
    previous_io_handler = XSetIOErrorHandler(&Connection::on_io_error);
  });
  std::unique_ptr<Connection> c(new Connection(dpy));
  XSetIOErrorExitHandler(dpy, &Connection::on_io_exit, c.get());
  std::lock_guard<std::mutex> lock(registry_mutex);
  registry()[dpy] = c.get();
  return c;
}

Connection::~Connection() {
  // Still registered while closing: closing flushes and may find the server
  // gone. A display opened meanwhile at the same address keeps its entry.
  // A lost display is closed too: on_io_exit gave back the lock that Xlib
  // keeps after an I/O error, so closing from any thread cannot block.
  XCloseDisplay(dpy_);
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry().find(dpy_);
  if (it != registry().end() && it->second == this) registry().erase(it);
}

int Connection::sync_and_take_error() {
  if (!lost()) XSync(dpy_, False);
  return error_.exchange(0);
}

std::string Connection::name() const {
  return DisplayString(dpy_);
}

int Connection::on_error(Display* dpy, XErrorEvent* ev) {
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = registry().find(dpy);
    if (it != registry().end()) {
      int expected = 0;
      it->second->error_.compare_exchange_strong(expected, ev->error_code);
      return 0;
    }
  }
  return previous_handler ? previous_handler(dpy, ev) : 0;
}

int Connection::on_io_error(Display* dpy) {
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = registry().find(dpy);
    if (it != registry().end()) {
      it->second->lost_ = true;
      return 0;
    }
  }
  return previous_io_handler ? previous_io_handler(dpy) : 0;
}

void Connection::on_io_exit(Display* dpy, void* self) {
  // Returning instead of exiting leaves the display marked broken; later
  // calls on it return at once and callers see lost().
  static_cast<Connection*>(self)->lost_ = true;
  // Before calling this, Xlib takes the display's user lock for the thread
  // that met the error (meant to hold the other threads until exit) and
  // never gives it back: any other thread, the one that closes the display
  // included, would wait for ever. Nothing exits here, so give it back.
  XUnlockDisplay(dpy);
}

}  // namespace corvalt::x11
