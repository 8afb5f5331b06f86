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
};

}  // namespace corvalt::ui
