#pragma once

#include <QColor>
#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

#include "theme/colors.h"
#include "ui/widgets/kit_accessible.h"
#include "ui/widgets/kit_focus.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/qcolor.h"

// What the kit's radio button and check box share: the indicator's geometry,
// the text beside it, and the accent style with its setters.
namespace corvalt::ui::kit {

inline constexpr int kIndicator = 18;
inline constexpr int kIndicatorGap = 8;

// Room right of the text for the focus ring around it.
inline constexpr int kRingPad = 4;

QSize toggle_size_hint(const QWidget& w, const QString& text);
QRectF indicator_rect(const QWidget& w);
void paint_toggle_text(QPainter& p, const QWidget& w, const QString& text, const QColor& color);
// The focus ring around the text (or the indicator when there is none).
void paint_toggle_focus(QPainter& p, const QWidget& w, const QString& text);

// A QCheckBox or QRadioButton in the accent style: the accent (and its hover
// colour under the mouse) when checked, the border colour when not, the text
// in the text colour. The whole row is clickable. Tab gives it the focus (a
// click does not), Space toggles it, and arrow keys move within its group;
// keyboard focus shows a ring around the text. The derived class paints only
// its indicator.
template <class Base>
class AccentToggle : public Base {
 public:
  AccentToggle(const QString& text, QWidget* parent)
      : Base(text, parent),
        accent_(qcolor(DEFAULT_ACCENT)),
        accent_hover_(accent_.darker(115)),
        border_color_(qcolor(corvalt::palette().border)),
        text_color_(kit_theme().text) {
    ensure_accessible_factory();
    this->setFont(kit_font());
    this->setFocusPolicy(Qt::TabFocus);
    this->setAttribute(Qt::WA_Hover, true);
    this->setCursor(Qt::PointingHandCursor);
  }

  void set_accent(QColor fill, QColor hover) {
    accent_ = fill;
    accent_hover_ = hover;
    this->update();
  }
  void set_border_color(QColor color) {
    border_color_ = color;
    this->update();
  }
  void set_text_color(QColor color) {
    text_color_ = color;
    this->update();
  }

  QColor accent() const { return accent_; }
  QColor accent_hover() const { return accent_hover_; }
  QColor border_color() const { return border_color_; }
  QColor text_color() const { return text_color_; }

  QSize sizeHint() const override { return toggle_size_hint(*this, this->text()); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }

  bool hot() const { return this->isEnabled() && this->underMouse(); }
  // The checked indicator's colour.
  QColor checked_color() const { return hot() ? accent_hover_ : accent_; }
  // The unchecked indicator's outline: the hover colour invites the click.
  QColor outline_color() const { return hot() ? accent_hover_ : border_color_; }
  void paint_text(QPainter& p) const {
    paint_toggle_text(p, *this, this->text(), text_color_);
    if (this->hasFocus() && keyboard_focus_) paint_toggle_focus(p, *this, this->text());
  }

  void focusInEvent(QFocusEvent* event) override {
    if (const auto keyboard = keyboard_focus_reason(event->reason())) keyboard_focus_ = *keyboard;
    Base::focusInEvent(event);
    this->update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    Base::focusOutEvent(event);
    this->update();
  }

 private:
  QColor accent_;
  QColor accent_hover_;
  QColor border_color_;
  QColor text_color_;
  bool keyboard_focus_ = false;
};

}  // namespace corvalt::ui::kit
