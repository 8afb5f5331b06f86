#pragma once

#include <QString>

#include "ui/overlays/overlay_frame.h"

namespace corvalt::ui {

// What the program needs from the system to hear and send input, per
// platform: eleven lines.
extern const char* const HELP_TEXT;

// The overlay titled "Permissions": the help text, left aligned.
class HelpOverlay : public OverlayFrame {
  Q_OBJECT
 public:
  explicit HelpOverlay(QWidget* window);
};

}  // namespace corvalt::ui
