// The baselines for the start-up benchmark: a bare Qt window of the program's
// size (430 x 500, empty), or with --text the same window holding a dozen
// plain Qt Widgets that show short texts (labels, buttons, radio buttons, a
// line edit, a combo box), so that it pays what drawing any text costs
// (fontconfig, freetype, harfbuzz). It prints "first paint <ns>" on stdout, in
// CLOCK_MONOTONIC nanoseconds, the first time it paints.
#include <chrono>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <cstdio>
#include <cstring>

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

// Twelve standard widgets in a grid.
void add_text_widgets(QWidget& window) {
  auto* grid = new QGridLayout(&window);
  grid->addWidget(new QLabel("Action"), 0, 0);
  grid->addWidget(new QLabel("Interval"), 0, 1);
  grid->addWidget(new QRadioButton("Click"), 1, 0);
  grid->addWidget(new QRadioButton("Key"), 1, 1);
  grid->addWidget(new QRadioButton("Wiggle"), 2, 0);
  grid->addWidget(new QLabel("Every 100 ms"), 2, 1);
  auto* combo = new QComboBox;
  combo->addItems({"Left", "Middle", "Right"});
  grid->addWidget(combo, 3, 0);
  grid->addWidget(new QLineEdit("100"), 3, 1);
  grid->addWidget(new QLabel("Hotkey: F6"), 4, 0);
  grid->addWidget(new QLabel("Ready"), 4, 1);
  grid->addWidget(new QPushButton("Settings"), 5, 0);
  grid->addWidget(new QPushButton("Start"), 5, 1);
}

int main(int argc, char** argv) {
  const bool text = argc > 1 && !std::strcmp(argv[1], "--text");
  QApplication app(argc, argv);
  BareWindow window;
  window.setWindowTitle(text ? "Text" : "Bare");
  if (text) add_text_widgets(window);
  window.resize(430, 500);
  window.show();
  return app.exec();
}
