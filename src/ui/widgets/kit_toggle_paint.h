#pragma once

#include <QColor>
#include <QPainter>
#include <QWidget>

// Shared geometry and text painting of the kit's radio button and check box.
namespace corvalt::ui::kit {

inline constexpr int kIndicator = 18;
inline constexpr int kIndicatorGap = 8;

QSize toggle_size_hint(const QWidget& w, const QString& text);
QRectF indicator_rect(const QWidget& w);
void paint_toggle_text(QPainter& p, const QWidget& w, const QString& text, const QColor& color);

}  // namespace corvalt::ui::kit
