#pragma once

#include <QColor>
#include <QScrollArea>
#include <QScrollBar>
#include <optional>

namespace corvalt::ui {

// The thin, rounded scrollbar of the kit; it paints and drags its own handle.
class KitScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  explicit KitScrollBar(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {10, 40}; }
  QRect handle_rect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int drag_offset_ = -1;
};

// A vertically scrolling frame of a fixed height (set by the caller);
// widgets go into content().
class ScrollFrame : public QScrollArea {
  Q_OBJECT
 public:
  explicit ScrollFrame(QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  void set_fill(std::optional<QColor> fill);
  std::optional<QColor> fill() const { return fill_; }

 private:
  QWidget* content_;
  std::optional<QColor> fill_;
};

}  // namespace corvalt::ui
