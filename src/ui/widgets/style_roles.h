#pragma once

#include <QList>
#include <QWidget>

namespace corvalt::ui {

// How the backdrop tints a widget on the canvas. A builder sets the role
// once; the backdrop finds the widgets by it, so there is no list to keep.
enum class TintRole {
  none,
  glass_card,   // fill and corners from the backdrop, glazed toward cream
  blend_frame,  // fill and corners take the backdrop as it is
  bg_only,      // only the colours outside the rounded corners
};

void set_tint_role(QWidget* widget, TintRole role);
TintRole tint_role(const QWidget* widget);

// Widgets that take the accent's colours (buttons, radio buttons, check
// boxes, option menus), and entries that take the palette's entry fill after
// an accent change.
void set_accent_styled(QWidget* widget);
bool accent_styled(const QWidget* widget);
void set_themed_entry(QWidget* widget);
bool themed_entry(const QWidget* widget);

// The descendants of `root` of type T with the given tint role, in creation
// order.
template <typename T>
QList<T*> with_tint_role(const QWidget* root, TintRole role) {
  QList<T*> found;
  for (T* w : root->findChildren<T*>())
    if (tint_role(w) == role) found.append(w);
  return found;
}

}  // namespace corvalt::ui
