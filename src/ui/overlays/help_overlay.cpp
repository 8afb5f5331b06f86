#include "ui/overlays/help_overlay.h"

#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_theme.h"

namespace corvalt::ui {

// The program listens through the X server's RECORD extension and types
// through XTEST, as any X client may: it needs no group membership and must
// never run as root.
const char* const HELP_TEXT =
    "macOS\n"
    "Grant Accessibility permission in:\n"
    "System Settings \u2192 Privacy & Security \u2192 Accessibility\n"
    "\n"
    "Windows\n"
    "Run as Administrator if clicks are blocked\n"
    "in elevated windows.\n"
    "\n"
    "Linux\n"
    "Needs an X11 session (XWayland for X apps);\n"
    "no 'input' group or sudo required.";

HelpOverlay::HelpOverlay(QWidget* window) : OverlayFrame("Permissions", window) {
  auto* label = new KitLabel(QString::fromUtf8(HELP_TEXT), this);
  label->setObjectName("help_text");
  label->setFont(kit_font(12));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setTextFormat(Qt::PlainText);
  add_content(label, 24, 4, 24, 0, Qt::AlignLeft);
}

}  // namespace corvalt::ui
