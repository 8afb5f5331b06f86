#pragma once

// Helpers for the window's tests: one real X11 input service per test
// process, an App that is shown and active, event-loop waits, real pointer
// input through XTest, a fixture that opens and closes the window, and the
// user's ways of filling in a field or picking from an option menu.

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <xcb/xcb.h>

#include "input/x11/x11_input_service.h"
#include "storage/config.h"
#include "support/rgb_text.h"
#include "ui/app.h"
#include "ui/app_peer.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/qcolor.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt::test {

// What a widget holds for one of the program's colours.
inline QColor qc(Rgb c) {
  return ui::qcolor(c);
}

// Never destroyed: the test's Xvfb is gone by the time static objects would
// be, and closing a connection to it then fails.
inline std::shared_ptr<InputService>* leaked_x11_service() {
  std::string error;
  auto s = open_x11_input_service(nullptr, &error);
  if (!s) throw std::runtime_error("no X11 input service: " + error);
  return new std::shared_ptr<InputService>(std::move(s));
}

inline std::shared_ptr<InputService> shared_input() {
  static auto* service = leaked_x11_service();
  return *service;
}

// The window's widgets by object name.
template <typename T = QWidget>
T* named(const App& app, const char* name) {
  T* w = app.findChild<T*>(QString::fromUtf8(name));
  if (!w) ADD_FAILURE() << "no widget named " << name;
  return w;
}
inline ui::KitButton* run_button(const App& app) {
  return named<ui::KitButton>(app, "run_button");
}
inline ui::KitEntry* interval_entry(const App& app) {
  return named<ui::KitEntry>(app, "interval_entry");
}
inline ui::KitEntry* count_entry(const App& app) {
  return named<ui::KitEntry>(app, "count_entry");
}
inline ui::KitEntry* duration_entry(const App& app) {
  return named<ui::KitEntry>(app, "duration_entry");
}
inline ui::OptionMenu* unit_menu(const App& app) {
  return named<ui::OptionMenu>(app, "interval_unit");
}
inline ui::OptionMenu* duration_unit_menu(const App& app) {
  return named<ui::OptionMenu>(app, "duration_unit");
}
inline ui::OptionMenu* mouse_menu(const App& app) {
  return named<ui::OptionMenu>(app, "mouse_button");
}
inline ui::OptionMenu* wiggle_menu(const App& app) {
  return named<ui::OptionMenu>(app, "wiggle_shape");
}
inline ui::KitLabel* key_label(const App& app) {
  return named<ui::KitLabel>(app, "key_combo");
}
inline ui::KitLabel* hotkey_label(const App& app) {
  return named<ui::KitLabel>(app, "hotkey_combo");
}
inline ui::KitLabel* interval_title(const App& app) {
  return named<ui::KitLabel>(app, "interval_title");
}
// The button a screen reader names `name` (its accessible name, else its text).
inline QAbstractButton* button_named(const App& app, const QString& name) {
  for (auto* b : app.findChildren<QAbstractButton*>())
    if ((b->accessibleName().isEmpty() ? b->text() : b->accessibleName()) == name) return b;
  ADD_FAILURE() << "no button " << name.toStdString();
  return nullptr;
}
// The glass cards from top to bottom.
inline std::vector<ui::RoundedFrame*> glass_cards(const App& app) {
  std::vector<ui::RoundedFrame*> cards;
  for (const char* n : {"action_card", "interval_card", "repeat_card", "hotkey_card"})
    cards.push_back(named<ui::RoundedFrame>(app, n));
  return cards;
}

// The header and the bottom bar, which take the backdrop as it is.
inline std::vector<ui::RoundedFrame*> blend_frames(const App& app) {
  return {named<ui::RoundedFrame>(app, "header"), named<ui::RoundedFrame>(app, "bottom_bar")};
}

// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
// The limit only bounds a failure: on a loaded machine a condition can take
// seconds to come true.
inline bool wait_until(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) {
      // A busy machine can keep the process off the CPU for the whole time:
      // what became due meanwhile (a posted step, a 1 ms timer) still runs.
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      return done();
    }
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

// Sees a button release reach this process from the X server, before any
// filter of the window's may drop it, so that a real click can wait for it
// instead of for a fixed time. Installed last, it is asked first.
class ReleaseWatch : public QAbstractNativeEventFilter {
 public:
  ReleaseWatch() { qApp->installNativeEventFilter(this); }
  ~ReleaseWatch() override {
    if (qApp) qApp->removeNativeEventFilter(this);
  }
  bool seen() const { return seen_; }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* ev = static_cast<const xcb_generic_event_t*>(message);
    const int kind = ev->response_type & ~0x80;
    // A core ButtonRelease, or XInput 2's (XI_ButtonRelease is 5), which Qt
    // selects on its windows.
    if (kind == XCB_BUTTON_RELEASE ||
        (kind == XCB_GE_GENERIC &&
         reinterpret_cast<const xcb_ge_generic_event_t*>(ev)->event_type == 5))
      seen_ = true;
    return false;
  }

 private:
  bool seen_ = false;
};

// Another client's input service (a connection of its own), standing in
// for the user: the window tells its input apart from what its own service,
// shared_input(), synthesises, as it does for an assistive or remote tool.
inline std::shared_ptr<InputService> user_input() {
  static auto* service = leaked_x11_service();
  return *service;
}

// A real left click (XTest) at a point of a widget, from `input`. Returns
// once the release has reached the window and Qt has handled it (or a
// filter of the window's dropped it), with what the click posted run as well.
inline void real_click(QWidget* w, QPoint at, InputService& input) {
  // What the step before changed (a text that resizes a button) is laid out
  // first, so that the click lands where the widget is going to be.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
  }
  const QPoint g = w->mapToGlobal(at);
  auto mouse = input.create_mouse();
  mouse->set_position(g.x(), g.y());
  EXPECT_TRUE(wait_until([&] { return QCursor::pos() == g; }));
  ReleaseWatch watch;
  mouse->click(MouseButton::Left);
  EXPECT_TRUE(wait_until([&] { return watch.seen(); }, 10000)) << "the click never arrived";
  QApplication::processEvents();
}

// The user's click.
inline void real_click(QWidget* w, QPoint at) {
  real_click(w, at, *user_input());
}

inline void real_click(QWidget* w) {
  real_click(w, w->rect().center());
}

// A click the window's own input service sends, as a run's are.
inline void own_click(QWidget* w) {
  real_click(w, w->rect().center(), *shared_input());
}

// The user's pick in an option menu.
inline void pick(ui::OptionMenu* menu, const QString& value) {
  for (QAction* a : menu->menu()->actions())
    if (a->data().toString() == value) return a->trigger();
  ADD_FAILURE() << "no menu entry " << value.toStdString();
}

// The same from the keyboard: Space opens the menu, Down and Return pick
// the entry after the current one.
inline void keyboard_pick_next(ui::OptionMenu* menu) {
  auto tap = [](QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  };
  menu->setFocus(Qt::TabFocusReason);
  tap(menu, Qt::Key_Space);
  ASSERT_TRUE(wait_until([&] { return menu->menu()->isVisible(); }));
  tap(menu->menu(), Qt::Key_Down);
  tap(menu->menu(), Qt::Key_Return);
  ASSERT_TRUE(wait_until([&] { return !menu->menu()->isVisible(); }));
}

inline void focus(ui::KitEntry* entry) {
  entry->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(wait_until([&] { return entry->hasFocus(); }));
}

inline void press_return(ui::KitEntry* entry) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(entry, &press);
}

inline void type_and_return(ui::KitEntry* entry, const QString& text) {
  ASSERT_NO_FATAL_FAILURE(focus(entry));
  entry->setText(text);
  press_return(entry);
}

// For tests that open the window on the settings file they prepare: no
// settings file before a test, and after it the window is closed with any
// run stopped.
class AppWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(save_path());
    // Synthetic clicks of a run land on the bare root window, away from ours.
    shared_input()->create_mouse()->set_position(1200, 1000);
  }
  void TearDown() override {
    if (app_) {
      if (peer(app_).runner().running()) peer(app_).runner().stop();
      app_->close();
      app_.reset();
    }
    spin(10);
  }

  // Shows a window on the current settings and waits until it is active.
  void open() {
    app_ = std::make_unique<App>(shared_input());
    app_->show();
    ASSERT_TRUE(wait_until([&] {
      app_->activateWindow();
      return app_->isActiveWindow();
    }));
    spin(20);
  }

  std::unique_ptr<App> app_;
};

}  // namespace corvalt::test
