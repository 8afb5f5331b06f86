#pragma once

#include <QCheckBox>
#include <QColor>

namespace corvalt::ui {

// A check box in the accent style: a rounded box in the border colour, filled
// with the accent and a check mark when checked.
class KitCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit KitCheckBox(const QString& text, QWidget* parent = nullptr);

  void set_accent(QColor fill, QColor hover);
  void set_border_color(QColor color);
  void set_text_color(QColor color);
  void set_check_color(QColor color);

  QColor accent() const { return accent_; }
  QColor accent_hover() const { return accent_hover_; }
  QColor border_color() const { return border_color_; }
  QColor text_color() const { return text_color_; }
  QColor check_color() const { return check_color_; }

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
  QColor check_color_;
};

}  // namespace corvalt::ui
