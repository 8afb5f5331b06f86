#pragma once

#include "ui/widgets/rounded_frame.h"

namespace corvalt::ui {

// The header: the logo (or the program's name when the logo files are
// missing) centred in a transparent frame that takes the backdrop's colour.
class Header : public RoundedFrame {
  Q_OBJECT

 public:
  explicit Header(QWidget* parent = nullptr);
};

}  // namespace corvalt::ui
