#include "ui/widgets/option_menu.h"

#include <QAccessible>
#include <QAction>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/bidi_text.h"
#include "ui/widgets/kit_paint.h"
#include "ui/widgets/kit_theme.h"

namespace corvalt::ui {

OptionMenu::OptionMenu(QStringList values, QWidget* parent)
    : KitButton(QString(), parent), values_(std::move(values)) {
  if (!values_.isEmpty()) set_value(values_.front());
  menu_button_ = hover();
  menu_button_hover_ = fill();
  connect(this, &QAbstractButton::clicked, this, &OptionMenu::open_menu);
  built_ = true;
}

QMenu* OptionMenu::menu() {
  // Made when first needed: a styled menu costs a millisecond or more to set
  // up, and most of the window's menus are never opened.
  if (menu_) return menu_;
  menu_ = new QMenu(this);
  menu_->setToolTipsVisible(true);
  const KitTheme& t = kit_theme();
  menu_->setFont(kit_font());
  menu_->setStyleSheet(
      QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %4; "
                     "padding: 4px 0px; }"
                     "QMenu::item { padding: 5px 18px 5px 12px; }"
                     "QMenu::item:selected { background: %3; color: %2; }")
          .arg(t.menu_fill.name(), t.menu_text.name(), t.menu_hover.name(), t.entry_border.name()));
  rebuild_menu();
  return menu_;
}

void OptionMenu::keyPressEvent(QKeyEvent* event) {
  const bool alt_down = (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) &&
                        (event->modifiers() & Qt::AltModifier);
  if (alt_down || event->key() == Qt::Key_F4) {
    event->accept();
    if (isEnabled()) open_menu();
    return;
  }
  // As a combo box: Up and Down pick the previous or next value (stopping at
  // the ends), Home and End the first or last, instead of moving the focus.
  const int key = event->key();
  if ((key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End) &&
      !(event->modifiers() & ~Qt::KeypadModifier)) {
    event->accept();
    if (!isEnabled() || values_.isEmpty()) return;
    const auto here = values_.indexOf(value_);  // -1: a value outside the list
    qsizetype to = here;
    if (key == Qt::Key_Home)
      to = 0;
    else if (key == Qt::Key_End)
      to = values_.size() - 1;
    else if (key == Qt::Key_Down)
      to = std::min(here + 1, values_.size() - 1);
    else if (here > 0)
      to = here - 1;
    else if (here < 0)
      to = 0;
    if (to != here) pick(values_[to]);
    return;
  }
  KitButton::keyPressEvent(event);
}

void OptionMenu::set_value(const QString& value) {
  value_ = value;
  setText(value);
  update();
  if (built_) {  // screen readers hear the new value
    QAccessibleValueChangeEvent changed(this, value);
    QAccessible::updateAccessibility(&changed);
  }
}

void OptionMenu::set_values(QStringList values) {
  values_ = std::move(values);
  rebuild_menu();
  update();
}

void OptionMenu::set_on_changed(std::function<void(const QString&)> on_changed) {
  on_changed_ = std::move(on_changed);
}

void OptionMenu::set_menu_colors(QColor button, QColor button_hover) {
  menu_button_ = button;
  menu_button_hover_ = button_hover;
  update();
}

void OptionMenu::rebuild_menu() {
  if (!menu_) return;  // filled when it is made
  menu_->clear();
  for (const QString& v : values_) {
    QAction* a = menu_->addAction(QString());
    a->setData(v);
    connect(a, &QAction::triggered, this, [this, v] { pick(v); });
  }
  label_width_ = -1;
  label_entries();
}

void OptionMenu::label_entries() {
  // The entries are cut to fit the window (a name can be thousands of
  // characters long); the tool tip holds a cut one whole.
  const int padding = 40;  // the items' side padding and the menu's frame
  const int limit = std::max(width(), window()->width() - 16) - padding;
  if (limit == label_width_) return;
  label_width_ = limit;
  const QFontMetrics fm(menu_->font());
  for (QAction* a : menu_->actions()) {
    const QString v = a->data().toString();
    QString shown = fm.elidedText(isolated(v), Qt::ElideRight, limit);
    a->setText(shown.replace(QLatin1Char('&'), QStringLiteral("&&")));  // no mnemonics
    a->setToolTip(fm.horizontalAdvance(v) > limit ? v : QString());
  }
}

void OptionMenu::open_menu() {
  if (values_.isEmpty()) return;
  menu();
  menu_->setMinimumWidth(width());
  label_entries();  // the window may have its final width only now
  for (QAction* a : menu_->actions())
    if (a->data().toString() == value_) menu_->setActiveAction(a);
  menu_->popup(mapToGlobal(QPoint(0, height() + 2)));
}

void OptionMenu::pick(const QString& value) {
  set_value(value);
  // The callback may rebuild or delete things; copy it first.
  if (auto cb = on_changed_) cb(value);
}

int OptionMenu::arrow_width() const {
  return std::min(24, width() / 3);
}

QSize OptionMenu::sizeHint() const {
  const QFontMetrics fm(font());
  int w = 0;
  for (const QString& v : values_) w = std::max(w, fm.horizontalAdvance(v));
  const int h = std::max(28, fm.height() + 10);
  return {w + 10 + 24 + 8, h};
}

void OptionMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  // Hovering the button paints all of it in the hover colour, as a single
  // target; otherwise the chevron part has its own colour.
  const bool hot = hovered() || isDown();
  const QColor body = hot ? state_fill(menu_button_hover_, menu_button_hover_) : fill();
  const QColor button = hot ? body : menu_button_;
  paint_background(p, body);
  const int aw = arrow_width();
  const QRect arrow_rect(width() - aw, 0, aw, height());
  if (button != body) {
    p.save();
    p.setClipRect(arrow_rect);
    paint_background(p, button);
    p.restore();
  }

  const QColor text = isEnabled() ? text_color() : kit_theme().text_disabled;
  // Chevron.
  const QPointF c = QRectF(arrow_rect).center();
  QPainterPath chevron;
  chevron.moveTo(c.x() - 4, c.y() - 2);
  chevron.lineTo(c.x(), c.y() + 2);
  chevron.lineTo(c.x() + 4, c.y() - 2);
  p.setPen(QPen(text, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(chevron);

  p.setFont(font());
  p.setPen(text);
  const QRect text_rect(8, 0, width() - aw - 10, height());
  p.drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(font()).elidedText(isolated(value_), Qt::ElideRight, text_rect.width()));
  paint_focus_ring(p);
}

}  // namespace corvalt::ui
