#include "ui/sections/action_section.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "input/hotkey_listener.h"
#include "theme/colors.h"
#include "ui/kind_texts.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/qcolor.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::ui {

namespace {

QString capitalised(const std::string& text) {
  const QString s = qs(text);
  return s.left(1).toUpper() + s.mid(1).toLower();
}

}  // namespace

ActionSection::ActionSection(const Config& cfg, QWidget* parent) : RoundedFrame(parent) {
  setup_card(this, "action_card", "Action");
  auto* column = column_of(this);
  add_options_button();

  action_ = cfg.action_type;
  QButtonGroup* group = make_radio_group(this);
  const struct {
    const char* text;
    ActionKind value;
  } actions[2][2] = {{{"Mouse Click", ActionKind::Click}, {"Key(s) Press", ActionKind::Key}},
                     {{"Mouse Wiggle", ActionKind::Wiggle}, {"Macro", ActionKind::Macro}}};
  for (int r = 0; r < 2; ++r) {
    auto* row = new QWidget(this);
    auto* layout = make_row(row, 0, 0, 0, 0);
    for (int c = 0; c < 2; ++c) {
      auto* radio = new KitRadioButton(actions[r][c].text, row);
      group->addButton(radio);
      const ActionKind value = actions[r][c].value;
      radio->setObjectName(qs("action_" + std::string(name(value))));
      connect(radio, &QAbstractButton::clicked, this, [this, value] { choose(value); });
      if (c == 1) layout->addSpacing(18);
      layout->addWidget(radio);
      action_radios_.emplace_back(value, radio);
      set_accent_styled(radio);
    }
    column->addSpacing(r == 0 ? 2 : 4);
    column->addWidget(row, 0, Qt::AlignHCenter);
  }
  sync_radios(action_radios_, action_);

  // The sub-panels stand in one holder, 4 px below the radio rows; only the
  // current action's panel is shown. Each is filled the first time it is
  // shown (the Macro one by the macro panel); until then the settings hold
  // its choice.
  auto* sub_holder = new QWidget(this);
  auto* holder = new QVBoxLayout(sub_holder);
  holder->setContentsMargins(0, 4, 0, 0);
  holder->setSpacing(0);
  mouse_button_ = cfg.mouse_button;
  wiggle_shape_ = cfg.wiggle_shape;
  key_combo_text_ = qs(format_hotkey(cfg.key_to_press));

  mouse_sub_ = new QWidget(sub_holder);
  key_sub_ = new QWidget(sub_holder);
  wiggle_sub_ = new QWidget(sub_holder);
  macro_sub_ = new QWidget(sub_holder);
  {
    auto* layout = new QVBoxLayout(macro_sub_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }

  mouse_sub_->setObjectName("mouse_sub");
  key_sub_->setObjectName("key_sub");
  wiggle_sub_->setObjectName("wiggle_sub");
  macro_sub_->setObjectName("macro_sub");
  for (QWidget* sub : {mouse_sub_, key_sub_, wiggle_sub_, macro_sub_}) {
    sub->hide();
    holder->addWidget(sub, 0, Qt::AlignHCenter);
  }
  column->addWidget(sub_holder);

  show_sub(action_);
  column->addWidget(make_spacer(this, 10));
}

void ActionSection::build_mouse_sub() {
  QStringList buttons;
  for (MouseButton b : MOUSE_BUTTONS) buttons << qs(std::string(name(b)));
  mouse_button_menu_ = add_menu_row(mouse_sub_, "Button:", buttons, "mouse_button");
  mouse_button_menu_->set_value(qs(std::string(name(mouse_button_))));
}

void ActionSection::build_key_sub() {
  auto* layout = make_row(key_sub_, 0, 0, 0, 0);
  layout->addWidget(make_label("Key:", key_sub_));
  layout->addSpacing(6);
  const ComboRow row =
      add_combo_row(key_sub_, layout, key_combo_text_, "key_combo", 12, "Change key");
  key_combo_label_ = row.label;
  change_key_ = row.change;
  change_key_->setObjectName("change_key");
  show_change_button(change_key_, capturing_key_, "Change key");
  connect(row.change, &QAbstractButton::clicked, this, &ActionSection::change_key_requested);
}

void ActionSection::build_wiggle_sub() {
  QStringList shapes;
  for (WiggleShape s : WIGGLE_SHAPES) shapes << capitalised(std::string(name(s)));
  wiggle_shape_menu_ = add_menu_row(wiggle_sub_, "Shape:", shapes, "wiggle_shape");
  wiggle_shape_menu_->set_value(capitalised(std::string(name(wiggle_shape_))));
}

void ActionSection::add_options_button() {
  // In the title's row, no taller than the title, so the card keeps its
  // height: the row is the layout after the spacing above the title.
  auto* title_row = qobject_cast<QHBoxLayout*>(column_of(this)->itemAt(1)->layout());
  if (!title_row) return;
  QWidget* title = title_row->itemAt(0)->widget();
  options_btn_ = new KitButton(QString::fromUtf8("\u22ef"), this);
  options_btn_->setObjectName("options_button");
  options_btn_->setAccessibleName("Options");
  options_btn_->setToolTip("Options");
  options_btn_->setFixedSize(28, title ? title->sizeHint().height() : 18);
  options_btn_->set_radius(6);
  // Accent-styled as the card's other buttons, so it stands out as well
  // against the card.
  set_accent_styled(options_btn_);
  title_row->addWidget(options_btn_, 0, Qt::AlignVCenter);
  connect(options_btn_, &QAbstractButton::clicked, this, &ActionSection::options_requested);
}

void ActionSection::choose(ActionKind action) {
  action_ = action;
  sync_radios(action_radios_, action_);
  emit action_chosen();
}

void ActionSection::show_sub(ActionKind action) {
  QWidget* shown = action == ActionKind::Click    ? mouse_sub_
                   : action == ActionKind::Key    ? key_sub_
                   : action == ActionKind::Wiggle ? wiggle_sub_
                                                  : macro_sub_;
  bool built = true;
  if (shown == mouse_sub_ && !mouse_button_menu_)
    build_mouse_sub();
  else if (shown == key_sub_ && !key_combo_label_)
    build_key_sub();
  else if (shown == wiggle_sub_ && !wiggle_shape_menu_)
    build_wiggle_sub();
  else
    built = false;
  if (built) {
    place_in_tab_chain(shown);
    emit sub_panel_built(shown);
  }
  for (QWidget* sub : {mouse_sub_, key_sub_, wiggle_sub_, macro_sub_})
    if (sub != shown) sub->hide();
  shown->show();
}

QWidget* ActionSection::shown_sub() const {
  for (QWidget* sub : {mouse_sub_, key_sub_, wiggle_sub_, macro_sub_})
    if (!sub->isHidden()) return sub;
  return nullptr;
}

void ActionSection::set_macro_panel(QWidget* panel) {
  panel->setParent(macro_sub_);
  macro_sub_->layout()->addWidget(panel);
  place_in_tab_chain(macro_sub_);
}

void ActionSection::commit(Config& cfg) const {
  cfg.mouse_button = mouse_button_menu_
                         ? parse_mouse_button(mouse_button_menu_->value().toStdString())
                               .value_or(MouseButton::Left)
                         : mouse_button_;
  cfg.wiggle_shape = wiggle_shape_menu_
                         ? parse_wiggle_shape(wiggle_shape_menu_->value().toLower().toStdString())
                               .value_or(WiggleShape::Random)
                         : wiggle_shape_;
}

void ActionSection::show_key_combo(const KeyCombo& combo) {
  key_combo_text_ = qs(format_hotkey(combo));
  capturing_key_ = false;
  if (!key_combo_label_) return;
  key_combo_label_->setText(key_combo_text_);
  show_change_button(change_key_, false, "Change key");
}

void ActionSection::show_capture_prompt() {
  key_combo_text_ = capture_prompt();
  capturing_key_ = true;
  if (!key_combo_label_) return;
  key_combo_label_->setText(key_combo_text_);
  show_change_button(change_key_, true, "Change key");
}

}  // namespace corvalt::ui
