#pragma once

// Helpers for the window's tests: one real X11 input service per test
// process, an App that is shown and active, event-loop waits, and real
// pointer input through XTest.

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "input/x11/x11_input_service.h"
#include "ui/app.h"

namespace corvalt::test {

// Never destroyed: the test's Xvfb is gone by the time static objects would
// be, and closing a connection to it then fails.
inline std::shared_ptr<InputService> shared_input() {
  static auto* service = [] {
    std::string error;
    auto s = open_x11_input_service(nullptr, &error);
    if (!s) throw std::runtime_error("no X11 input service: " + error);
    return new std::shared_ptr<InputService>(std::move(s));
  }();
  return *service;
}

// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
inline bool wait_until(const std::function<bool()>& done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return done();
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline void spin(int ms) {
  wait_until([] { return false; }, ms);
}

inline std::filesystem::path settings_file() {
  return std::filesystem::path(std::getenv("HOME")) / ".corvalt" / "settings.json";
}

// A fresh window on fresh settings, shown and active (there is no window
// manager on the test server, so activation is asked for explicitly).
inline std::unique_ptr<App> make_app(std::shared_ptr<InputService> input = shared_input()) {
  std::filesystem::remove_all(settings_file().parent_path());
  auto app = std::make_unique<App>(std::move(input));
  app->move(0, 0);
  app->show();
  app->activateWindow();
  wait_until([&] { return app->isActiveWindow(); });
  return app;
}

// A real left click (XTest) at a point of a widget.
inline void real_click(QWidget* w, QPoint at) {
  const QPoint g = w->mapToGlobal(at);
  auto mouse = shared_input()->create_mouse();
  mouse->set_position(g.x(), g.y());
  spin(30);
  mouse->click(MouseButton::Left);
  spin(60);
}

inline void real_click(QWidget* w) {
  real_click(w, w->rect().center());
}

}  // namespace corvalt::test
