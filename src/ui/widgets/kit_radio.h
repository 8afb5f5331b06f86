#pragma once

#include <QColor>
#include <QRadioButton>

namespace corvalt::ui {

// A radio button in the accent style: a ring in the border colour, an
// accent ring and dot when checked, the hover colour under the mouse.
class KitRadioButton : public QRadioButton {
  Q_OBJECT
 public:
  explicit KitRadioButton(const QString& text, QWidget* parent = nullptr);

  void set_accent(QColor fill, QColor hover);
  void set_border_color(QColor color);
  void set_text_color(QColor color);

  QColor accent() const { return accent_; }
  QColor accent_hover() const { return accent_hover_; }
  QColor border_color() const { return border_color_; }
  QColor text_color() const { return text_color_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QColor accent_;
  QColor accent_hover_;
  QColor border_color_;
  QColor text_color_;
};

}  // namespace corvalt::ui
