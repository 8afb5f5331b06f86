#pragma once

#include <QColor>
#include <QImage>
#include <QScrollArea>
#include <utility>
#include <vector>

namespace corvalt::ui {

// The scrolling content widget: paints the window background and the
// backdrop image behind the sections, which sit on it at absolute positions.
class CanvasContent : public QWidget {
  Q_OBJECT

 public:
  explicit CanvasContent(QWidget* parent = nullptr);
  void set_background(const QColor& color);
  // The image drawn at the content origin over the background; a null image
  // draws nothing.
  void set_backdrop(const QImage& image);
  const QColor& background() const { return background_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
  QImage backdrop_;
};

// The window's scrolling canvas: a vertical-only scroll area whose content
// holds the sections stacked with fixed gaps, a scrollbar shown only when
// the fit asks for it, and wheel scrolling of 20 px a notch. It tells the
// backdrop whenever the visible part of the content may have changed.
class ScrollCanvas : public QScrollArea {
  Q_OBJECT

 public:
  static constexpr int SIDE_PAD = 20;
  static constexpr int DEFAULT_WIDTH = 430;

  struct Section {
    QWidget* widget = nullptr;
    int gap_above = 0;
    int gap_below = 0;
  };

  explicit ScrollCanvas(QWidget* window);

  // Appends a section below the others.
  void add_section(QWidget* widget, int gap_above, int gap_below);
  const std::vector<Section>& sections() const { return sections_; }

  // The width the layout sees: the viewport's, 430 when it reports 0.
  int canvas_width() const;
  // Every section gets canvas width − 2 × SIDE_PAD, at least 1.
  void set_item_widths(int canvas_width);
  // Places the sections and sets the scroll region; returns the content
  // height.
  int relayout();
  int content_height() const { return content_height_; }
  void set_scrollbar_shown(bool shown);
  // Covers the whole window and lays out the viewport at once, also while
  // hidden, so that a fit measures the narrowed viewport.
  void fill_window();
  // Keeps the content as tall as the content height (at least the visible
  // height).
  void update_scroll_region();

  // Qt angle delta, 120 a notch: 20 px a notch, truncated toward zero;
  // nothing when all of the content is visible.
  void on_mousewheel(int angle_delta_y);

  // The top and the bottom of the visible area as fractions of the content.
  std::pair<double, double> visible_fractions() const;
  // The widget's top in content coordinates.
  int content_top(const QWidget* widget) const;
  CanvasContent* content() const { return content_; }

 signals:
  // The scroll position, the scroll range or a size changed.
  void visible_area_changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CanvasContent* content_ = nullptr;
  std::vector<Section> sections_;
  int content_height_ = 0;
};

}  // namespace corvalt::ui
