#include "ui/sections/card_parts.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <vector>

#include "theme/colors.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/qcolor.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::ui {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

void setup_card(RoundedFrame* card, const char* object_name, const QString& title) {
  card->setObjectName(object_name);
  set_tint_role(card, TintRole::glass_card);
  card->set_border(qcolor(corvalt::palette().border), 2);
  card->set_radius(kit_theme().card_radius);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (!title.isEmpty()) {
    add_title(card, title);
    card->setAccessibleName(title);  // a grouping named like the card
  }
}

QVBoxLayout* column_of(QWidget* card) {
  return static_cast<QVBoxLayout*>(card->layout());
}

QHBoxLayout* make_row(QWidget* row, int left, int top, int right, int bottom) {
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(left, top, right, bottom);
  layout->setSpacing(0);
  return layout;
}

void add_title(QWidget* card, const QString& text) {
  auto* title = new KitLabel(text, card);
  title->setFont(kit_font(0, true));
  auto* column = column_of(card);
  column->addSpacing(8);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 0, 12, 0);
  row->addWidget(title);
  row->addStretch(1);
  column->addLayout(row);
  column->addSpacing(2);
}

QWidget* make_spacer(QWidget* parent, int height) {
  auto* spacer = new QWidget(parent);
  spacer->setFixedHeight(height);
  return spacer;
}

KitLabel* make_label(const QString& text, QWidget* parent) {
  return new KitLabel(text, parent);
}

OptionMenu* add_menu_row(QWidget* row, const QString& label, const QStringList& values,
                         const char* object_name) {
  auto* layout = make_row(row, 0, 0, 0, 0);
  auto* caption = make_label(label, row);
  layout->addWidget(caption);
  layout->addSpacing(6);
  auto* menu = new OptionMenu(values, row);
  caption->setBuddy(menu);  // screen readers name the menu by its caption
  menu->setObjectName(object_name);
  menu->setFixedWidth(110);
  layout->addWidget(menu);
  set_accent_styled(menu);
  return menu;
}

ComboRow add_combo_row(QWidget* row, QHBoxLayout* layout, const QString& combo,
                       const char* object_name, int gap_before_change, const QString& change_name) {
  ComboRow r;
  r.label = make_label(combo, row);
  r.label->setObjectName(object_name);
  r.label->setFont(kit_font(14, true, mono_font_family()));
  layout->addWidget(r.label);
  if (gap_before_change > 0)
    layout->addSpacing(gap_before_change);
  else
    layout->addStretch(1);
  r.change = new KitButton("Change", row);
  r.change->setFixedWidth(80);
  r.change->setAccessibleName(change_name);
  layout->addWidget(r.change);
  set_accent_styled(r.change);
  return r;
}

QButtonGroup* make_radio_group(QWidget* owner) {
  return new QButtonGroup(owner);
}

void check_radio(const std::vector<KitRadioButton*>& radios, KitRadioButton* checked) {
  // An exclusive group would refuse to uncheck the last checked button.
  QButtonGroup* group = radios.empty() ? nullptr : radios.front()->group();
  if (group) group->setExclusive(false);
  for (KitRadioButton* radio : radios) radio->setChecked(radio == checked);
  if (group) group->setExclusive(true);
  // Tab stops at the checked button only (the arrows reach the others), or
  // at each while none is checked.
  for (KitRadioButton* radio : radios)
    radio->setFocusPolicy(!checked || radio == checked ? Qt::TabFocus : Qt::NoFocus);
}

void show_change_button(KitButton* change, bool capturing, const QString& change_name) {
  change->setText(capturing ? "Cancel" : "Change");
  change->setAccessibleName(capturing ? "Cancel" : change_name);
}

QString capture_prompt() {
  return QString::fromUtf8("Hold keys, release…");
}

void place_in_tab_chain(QWidget* holder) {
  QWidget* window = holder->window();
  std::vector<QWidget*> inside;
  for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain())
    if (holder->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus) inside.push_back(w);
  // setTabOrder takes only widgets that accept the focus; the holder itself
  // does not, so it does for the moves.
  const Qt::FocusPolicy own = holder->focusPolicy();
  holder->setFocusPolicy(Qt::TabFocus);
  QWidget* previous = holder;
  for (QWidget* w : inside) {
    QWidget::setTabOrder(previous, w);
    previous = w;
  }
  holder->setFocusPolicy(own);
}

QString mono_font_family() {
#if defined(Q_OS_MACOS)
  return "Menlo";
#elif defined(Q_OS_WIN)
  return "Consolas";
#else
  return "monospace";
#endif
}

}  // namespace corvalt::ui
