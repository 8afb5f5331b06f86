// A native Wayland client for the tests: one full-screen window that prints
// each pointer and keyboard event it receives, one line each, on standard
// output. "ready" follows once the window has keyboard focus.
//   press|release <button> <x> <y>     move <x> <y> (also on entry)     wheel <dx> <dy>
//   key_press|key_release <Qt key, hex> <text in UTF-8, or ->
#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <cstdio>

namespace {

const char* button_word(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return "left";
    case Qt::RightButton:
      return "right";
    case Qt::MiddleButton:
      return "middle";
    case Qt::BackButton:
      return "back";
    case Qt::ForwardButton:
      return "forward";
    default:
      return "other";
  }
}

void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

class Probe : public QWidget {
 protected:
  void focusInEvent(QFocusEvent*) override {
    if (!ready_) say("ready");
    ready_ = true;
  }
  // The pointer's first motion over the window arrives as its entry.
  void enterEvent(QEnterEvent* e) override {
    const QPoint p = e->position().toPoint();
    say(QString("move %1 %2").arg(p.x()).arg(p.y()));
  }
  void mousePressEvent(QMouseEvent* e) override { pointer("press", e); }
  void mouseReleaseEvent(QMouseEvent* e) override { pointer("release", e); }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPoint p = e->position().toPoint();  // full screen: layout coordinates
    say(QString("move %1 %2").arg(p.x()).arg(p.y()));
  }
  void wheelEvent(QWheelEvent* e) override {
    say(QString("wheel %1 %2").arg(e->angleDelta().x()).arg(e->angleDelta().y()));
  }
  void keyPressEvent(QKeyEvent* e) override { key("key_press", e); }
  void keyReleaseEvent(QKeyEvent* e) override { key("key_release", e); }

 private:
  void pointer(const char* what, QMouseEvent* e) {
    const QPoint p = e->position().toPoint();  // full screen: layout coordinates
    say(QString("%1 %2 %3 %4").arg(what, button_word(e->button())).arg(p.x()).arg(p.y()));
  }
  void key(const char* what, QKeyEvent* e) {
    if (e->isAutoRepeat()) return;  // only what was sent, not the client's own repeat
    const QString text = e->text().isEmpty() || e->text().at(0).isSpace() ? "-" : e->text();
    say(QString("%1 %2 %3").arg(what).arg(e->key(), 0, 16).arg(text));
  }
  bool ready_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "wayland");
  QApplication app(argc, argv);
  Probe probe;
  probe.setMouseTracking(true);
  probe.setFocusPolicy(Qt::StrongFocus);
  probe.showFullScreen();
  return app.exec();
}
