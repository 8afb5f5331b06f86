#pragma once

#include <QRadioButton>

#include "ui/widgets/kit_toggle.h"

namespace corvalt::ui {

// A radio button in the accent style: a ring in the border colour, an
// accent ring and dot when checked, the hover colour under the mouse.
class KitRadioButton : public kit::AccentToggle<QRadioButton> {
  Q_OBJECT
 public:
  explicit KitRadioButton(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Arrows move the choice to the nearest button that way, as Qt does; where
  // none lies that way (Up or Down in a group of one row, the end of a row)
  // to the next or previous button of the group, round at its ends, so an
  // arrow never leaves the group.
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace corvalt::ui
