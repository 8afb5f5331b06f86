#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <optional>

// The kit's keyboard focus ring: 2 px in the accent, drawn inside a widget's
// rounded shape. Widgets draw it only for keyboard focus (Tab, Shift+Tab, an
// arrow key in a radio group), never after a click.
namespace corvalt::ui::kit {

inline constexpr qreal kFocusRingWidth = 2.0;

// The ring's colour, process-wide like the palette: the accent, set by
// whoever applies the accent; read when a ring is painted.
QColor focus_ring_color();
void set_focus_ring_color(const QColor& color);

// Paints the ring inside `shape` (a rounded rectangle of `radius`), `inset`
// pixels in from its edge, so it stays within the widget's own look.
void paint_focus_ring(QPainter& p, const QRectF& shape, qreal radius, qreal inset);

// Whether focus that arrives for `reason` came from the keyboard; nothing for
// reasons that only bring back an earlier focus (a closed popup, the window
// becoming active again), whose kind the widget keeps.
std::optional<bool> keyboard_focus_reason(Qt::FocusReason reason);

}  // namespace corvalt::ui::kit
