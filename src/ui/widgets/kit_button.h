#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

#include "ui/widgets/corners.h"

namespace corvalt::ui {

// A rounded push button with fill, hover, pressed and disabled looks. It
// takes the focus from the keyboard only (Tab), never from a click, and then
// shows the kit's focus ring; Space and Return press it.
class KitButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit KitButton(const QString& text, QWidget* parent = nullptr);

  void set_colors(QColor fill, QColor hover);
  void set_border(QColor color, int width);
  void set_text_color(QColor color);
  void set_radius(int radius);
  void set_backdrop(std::optional<QColor> color);
  void set_corner_backdrops(std::optional<CornerColors> corners);
  // Fill, hover and border in one repaint.
  void set_style(QColor fill, QColor hover, QColor border, int border_width);

  QColor fill() const { return fill_; }
  QColor hover() const { return hover_; }
  QColor border_color() const { return border_color_; }
  int border_width() const { return border_width_; }
  QColor text_color() const { return text_color_; }
  int radius() const { return radius_; }
  std::optional<QColor> backdrop() const { return backdrop_; }
  std::optional<CornerColors> corner_backdrops() const { return corners_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // Whether the ring shows: the focus is here and came from the keyboard.
  bool show_focus_ring() const;
  void paint_focus_ring(QPainter& p) const;
  // The fill for the current state (hover, pressed), before the disabled look.
  QColor state_fill(QColor normal, QColor hovered) const;
  void paint_background(QPainter& p, QColor fill) const;
  bool hovered() const;

 private:
  QColor fill_;
  QColor hover_;
  QColor border_color_;
  int border_width_ = 0;
  QColor text_color_;
  int radius_;
  std::optional<QColor> backdrop_;
  std::optional<CornerColors> corners_;
  bool keyboard_focus_ = false;
  bool return_down_ = false;
};

}  // namespace corvalt::ui
