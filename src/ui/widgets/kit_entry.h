#pragma once

#include <QColor>
#include <QLineEdit>

namespace corvalt::ui {

// A text entry with a rounded fill and border. Unlike the rest of the kit it
// takes the keyboard focus.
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

 signals:
  void focus_lost();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void apply_palette();

  QColor fill_;
  QColor border_color_;
  QColor text_color_;
  int radius_;
  int border_width_ = 2;
};

}  // namespace corvalt::ui
