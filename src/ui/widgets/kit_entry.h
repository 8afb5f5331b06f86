#pragma once

#include <QColor>
#include <QLineEdit>
#include <functional>

namespace corvalt::ui {

// A text entry with a rounded fill and border. Unlike the rest of the kit it
// takes the focus from a click too; the kit's focus ring shows only when the
// keyboard brought the focus. With a step operation (a spin field's entry),
// Up and Down step it by one arrow press, Page Up and Page Down by ten.
class KitEntry : public QLineEdit {
  Q_OBJECT
 public:
  explicit KitEntry(QWidget* parent = nullptr);

  void set_fill(QColor color);
  void set_border_color(QColor color);
  void set_text_color(QColor color);
  void set_radius(int radius);

  QColor fill() const { return fill_; }
  QColor border_color() const { return border_color_; }
  QColor text_color() const { return text_color_; }
  int radius() const { return radius_; }
  int border_width() const { return border_width_; }

  QSize sizeHint() const override;

  // The operation the field's arrows run (+1 up, -1 down); none by default.
  void set_step_handler(std::function<void(int)> step);

 signals:
  void focus_lost();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void apply_palette();

  QColor fill_;
  QColor border_color_;
  QColor text_color_;
  int radius_;
  int border_width_ = 2;
  bool keyboard_focus_ = false;
  std::function<void(int)> step_;
};

}  // namespace corvalt::ui
