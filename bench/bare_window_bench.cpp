// The baseline for the start-up benchmark: a bare Qt window of the program's
// size (430 x 500, empty) that prints "first paint <ns>" on stdout, in
// CLOCK_MONOTONIC nanoseconds, the first time it paints.
#include <time.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>

namespace {

class BareWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    if (painted_) return;
    painted_ = true;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::printf("first paint %lld\n",
                static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
    std::fflush(stdout);
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  BareWindow window;
  window.setWindowTitle("Bare");
  window.resize(430, 500);
  window.show();
  return app.exec();
}
