// Renders the window in each of its looks into PNG files, or compares two
// folders of such files pixel for pixel. It drives the window only through
// what a user sees (button texts and accessible names), so the same states
// can be taken before and after a change of the window's code.
//
//   window_shots render OUTDIR    (HOME and DISPLAY set by window-shots.sh)
//   window_shots compare DIR_A DIR_B
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <cstdio>
#include <memory>
#include <string>

#include "input/x11/x11_input_service.h"
#include "storage/macro_library.h"
#include "ui/app.h"

namespace {

void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

// The button whose accessible name, or else whose text, is `name`.
QAbstractButton* button(QWidget& window, const QString& name) {
  for (auto* b : window.findChildren<QAbstractButton*>()) {
    const QString n = b->accessibleName().isEmpty() ? b->text() : b->accessibleName();
    if (n == name && b->isVisible()) return b;
  }
  for (auto* b : window.findChildren<QAbstractButton*>())
    if (b->text() == name) return b;
  return nullptr;
}

bool press(QWidget& window, const QString& name) {
  QAbstractButton* b = button(window, name);
  if (!b) {
    std::fprintf(stderr, "no button %s\n", qPrintable(name));
    return false;
  }
  b->click();
  spin(120);  // the fit runs 1 ms later; the backdrop follows
  return true;
}

int render(const QString& out) {
  std::string error;
  std::shared_ptr<corvalt::InputService> input = corvalt::open_x11_input_service(nullptr, &error);
  if (!input) {
    std::fprintf(stderr, "no input service: %s\n", error.c_str());
    return 1;
  }
  // The pointer rests off the window, so nothing shows a hover and the
  // running look's clicks land on the root window.
  input->create_mouse()->set_position(1200, 1000);
  QDir().mkpath(out);
  {
    corvalt::SavedMacro demo;
    demo.name = "Demo";
    for (int i = 0; i < 4; ++i) {
      corvalt::MacroEvent move;
      move.delay_ms = 50;
      move.x = 100 + 10 * i;
      move.y = 100;
      demo.events.push_back(corvalt::EventRecord::from_event(move));
    }
    corvalt::save_macro(demo);
  }
  bool ok = true;
  {
    auto app = std::make_unique<corvalt::App>(input);
    app->move(0, 0);
    app->show();
    app->activateWindow();
    spin(400);
    auto shot = [&](const char* name) {
      spin(200);
      ok = app->grab().save(QDir(out).filePath(QString(name) + ".png")) && ok;
    };
    shot("default");
    const struct {
      const char* radio;
      const char* name;
    } actions[] = {{"Key(s) Press", "action_key"},
                   {"Mouse Wiggle", "action_wiggle"},
                   {"Macro", "action_macro"},
                   {"Mouse Click", "action_click"}};
    for (const auto& a : actions) {
      ok = press(*app, a.radio) && ok;
      shot(a.name);
    }
    const struct {
      const char* radio;
      const char* name;
    } modes[] = {
        {"Fixed", "repeat_fixed"}, {"Timed", "repeat_timed"}, {"Infinite", "repeat_infinite"}};
    for (const auto& m : modes) {
      ok = press(*app, m.radio) && ok;
      shot(m.name);
    }
    ok = press(*app, "Change hotkey") && ok;
    shot("capture_hotkey");
    ok = press(*app, "Key(s) Press") && ok;
    ok = press(*app, "Change key") && ok;
    shot("capture_key");
    // A key ends both captures (the second replaced the first).
    auto keyboard = input->create_keyboard();
    const corvalt::Key f9 = *input->lookup_special("f9");
    keyboard->press(f9);
    keyboard->release(f9);
    spin(300);
    ok = press(*app, "Mouse Click") && ok;
    shot("after_capture");
    ok = press(*app, "Start") && ok;
    shot("running");
    ok = press(*app, "Stop") && ok;
    shot("stopped");
    // The options of a click run, and a key run's.
    ok = press(*app, "Options") && ok;
    shot("options_click");
    ok = press(*app, "Close") && ok;
    ok = press(*app, "Key(s) Press") && ok;
    ok = press(*app, "Options") && ok;
    shot("options_key");
    ok = press(*app, "Close") && ok;
    ok = press(*app, "Mouse Click") && ok;
    // The back button as the hotkey, pressed by another client as the
    // user's mouse would be: the window's own clicks never count.
    if (auto user = corvalt::open_x11_input_service(nullptr, &error)) {
      ok = press(*app, "Change hotkey") && ok;
      auto mouse = user->create_mouse();
      mouse->press(corvalt::MouseButton{8});
      mouse->release(corvalt::MouseButton{8});
      spin(300);
      shot("hotkey_mouse_button");
    }
    // A saved macro opened for editing, and the window after its Save.
    ok = press(*app, "Macro") && ok;
    ok = press(*app, "Edit selected macro") && ok;
    spin(300);  // the macro loads in the background
    shot("macro_edit");
    ok = press(*app, "Save macro") && ok;
    spin(300);  // and is saved there
    shot("macro_saved");
    app->close();
  }
  return ok ? 0 : 1;
}

int compare(const QString& a, const QString& b) {
  const QStringList names = QDir(a).entryList({"*.png"}, QDir::Files, QDir::Name);
  if (names.isEmpty()) {
    std::fprintf(stderr, "no pictures in %s\n", qPrintable(a));
    return 1;
  }
  int differing = 0;
  for (const QString& name : names) {
    const QImage x = QImage(QDir(a).filePath(name)).convertToFormat(QImage::Format_ARGB32);
    const QImage y = QImage(QDir(b).filePath(name)).convertToFormat(QImage::Format_ARGB32);
    if (y.isNull() || x.size() != y.size()) {
      std::printf("%-20s size %dx%d vs %dx%d\n", qPrintable(name), x.width(), x.height(), y.width(),
                  y.height());
      ++differing;
      continue;
    }
    long pixels = 0;
    for (int row = 0; row < x.height(); ++row)
      for (int col = 0; col < x.width(); ++col)
        if (x.pixel(col, row) != y.pixel(col, row)) ++pixels;
    std::printf("%-20s %s (%ld differing pixels)\n", qPrintable(name),
                pixels ? "DIFFERS" : "identical", pixels);
    if (pixels) ++differing;
  }
  return differing ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "compare" && argc == 4) {
    QCoreApplication core(argc, argv);
    return compare(argv[2], argv[3]);
  }
  if (mode == "render" && argc == 3) {
    QApplication qt(argc, argv);
    return render(argv[2]);
  }
  std::fprintf(stderr, "usage: window_shots render OUTDIR | compare DIR_A DIR_B\n");
  return 2;
}
