#pragma once

#include <QCheckBox>
#include <QColor>

#include "ui/widgets/kit_toggle.h"

namespace corvalt::ui {

// A check box in the accent style: a rounded box in the border colour, filled
// with the accent and a check mark when checked.
class KitCheckBox : public kit::AccentToggle<QCheckBox> {
  Q_OBJECT
 public:
  explicit KitCheckBox(const QString& text, QWidget* parent = nullptr);

  void set_check_color(QColor color);
  QColor check_color() const { return check_color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor check_color_;
};

}  // namespace corvalt::ui
