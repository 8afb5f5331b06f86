// The baseline for the start-up benchmark: a bare Qt window of the program's
// size (430 x 500, empty) that prints "first paint <ns>" on stdout, in
// CLOCK_MONOTONIC nanoseconds, the first time it paints.
#include <chrono>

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
    // steady_clock is CLOCK_MONOTONIC here, comparable across processes.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    std::printf("first paint %lld\n", static_cast<long long>(ns));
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
