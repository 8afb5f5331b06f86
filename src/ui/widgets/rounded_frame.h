#pragma once

#include <QColor>
#include <QFrame>
#include <optional>

#include "ui/widgets/corners.h"

namespace corvalt::ui {

// A rounded, optionally bordered frame: the glass cards and the transparent
// layout frames. Children are laid out by ordinary Qt layouts. A frame with an
// accessible name (a card, named by its title) is a grouping for screen
// readers; one without is a plain pane.
class RoundedFrame : public QFrame {
  Q_OBJECT
 public:
  explicit RoundedFrame(QWidget* parent = nullptr);

  void set_fill(std::optional<QColor> fill);
  void set_border(QColor color, int width);
  void set_radius(int radius);
  void set_backdrop(std::optional<QColor> color);
  void set_corner_backdrops(std::optional<CornerColors> corners);

  std::optional<QColor> fill() const { return fill_; }
  QColor border_color() const { return border_color_; }
  int border_width() const { return border_width_; }
  int radius() const { return radius_; }
  std::optional<QColor> backdrop() const { return backdrop_; }
  std::optional<CornerColors> corner_backdrops() const { return corners_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QColor> fill_;
  QColor border_color_;
  int border_width_ = 0;
  int radius_;
  std::optional<QColor> backdrop_;
  std::optional<CornerColors> corners_;
};

}  // namespace corvalt::ui
