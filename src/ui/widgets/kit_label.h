#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>

namespace corvalt::ui {

// A label on a transparent background, or an image with a light and a dark
// variant.
class KitLabel : public QLabel {
  Q_OBJECT
 public:
  explicit KitLabel(const QString& text = {}, QWidget* parent = nullptr);

  void set_text_color(QColor color);
  QColor text_color() const { return text_color_; }
  // Shows the dark-appearance variant (the window is always dark) at `shown`
  // logical pixels, sampled for the screen's pixel ratio so it stays crisp.
  // With no usable image the label keeps its text.
  // A label showing a logo is a graphic to screen readers; give it an
  // accessible name.
  void set_logo(const QPixmap& light, const QPixmap& dark, QSize shown);
  // The same for the PNG at `path`, without keeping the decoded artwork:
  // only its copy sampled for the screen's pixel ratio stays, and the file
  // is read again if the ratio changes. False, and nothing changes, when
  // the file cannot be read.
  bool set_logo_file(const QString& path, QSize shown);
  bool has_logo() const { return !logo_.isNull() || !logo_path_.isEmpty(); }

  // One line that never widens its row: a text longer than the label is
  // cut with an ellipsis, and its tool tip shows it whole. text() and what
  // screen readers read stay the whole text.
  void set_elided(bool elided);
  bool elided() const { return elided_; }
  // Whether the text shown is cut.
  bool text_cut() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QColor text_color_;
  bool elided_ = false;
  // Samples `source` for `ratio` into scaled_.
  void sample_logo(const QPixmap& source, qreal ratio);

  QPixmap logo_;
  QString logo_path_;  // read again for a new ratio when logo_ is not kept
  QSize logo_size_;
  QPixmap scaled_;  // logo_ sampled for scaled_ratio_
  qreal scaled_ratio_ = 0;
};

}  // namespace corvalt::ui
