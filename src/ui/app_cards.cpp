// The action, interval, repeat and hotkey cards: their controls, the
// switching of sub-panels, the per-action interval memory and the key
// captures for the key action and the hotkey.
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "theme/colors.h"
#include "ui/app.h"
#include "ui/field_rules.h"
#include "ui/macro/action_delay_list.h"
#include "ui/macro/macro_panel.h"
#include "ui/run_controller.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_check_box.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt {

namespace {

const char* const kCapturePrompt = "Hold keys, release…";

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// A glass card: border width 2, laid out top to bottom.
ui::RoundedFrame* make_card(QWidget* parent) {
  auto* card = new ui::RoundedFrame(parent);
  card->set_border(QColor(qs(corvalt::palette().BORDER)), 2);
  card->set_radius(ui::kit_theme().card_radius);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return card;
}

QVBoxLayout* column_of(QWidget* card) {
  return static_cast<QVBoxLayout*>(card->layout());
}

// A transparent row with the given margins around its contents.
QHBoxLayout* make_row(QWidget* row, int left, int top, int right, int bottom) {
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(left, top, right, bottom);
  layout->setSpacing(0);
  return layout;
}

// The bold title at the card's left: 12 px left and right, 8 above, 2 below.
void add_title(QWidget* card, const QString& text) {
  auto* title = new ui::KitLabel(text, card);
  title->setFont(ui::kit_font(0, true));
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

ui::KitLabel* make_label(const QString& text, QWidget* parent) {
  return new ui::KitLabel(text, parent);
}

// Radio buttons of one choice can sit in different rows, so the window keeps
// them exclusive itself; a value outside the choice checks none.
void sync_radios(const std::vector<std::pair<std::string, ui::KitRadioButton*>>& radios,
                 const std::string& value) {
  for (const auto& [v, radio] : radios) radio->setChecked(v == value);
}

void name_field(const App::SpinField& field, const QString& name) {
  field.entry->setAccessibleName(name);
  const auto arrows = field.column->findChildren<ui::KitButton*>(Qt::FindDirectChildrenOnly);
  if (arrows.size() == 2) {
    arrows[0]->setAccessibleName("Increase " + name.toLower());
    arrows[1]->setAccessibleName("Decrease " + name.toLower());
  }
}

// Return commits and hands the focus to the window (which commits once more
// through the focus loss); losing the focus commits.
void bind_commit(App* app, ui::KitEntry* entry, void (App::*commit)()) {
  QObject::connect(entry, &QLineEdit::returnPressed, app, [app, commit] {
    (app->*commit)();
    app->setFocus(Qt::OtherFocusReason);
  });
  QObject::connect(entry, &ui::KitEntry::focus_lost, app, [app, commit] {
    // A window being hidden or torn down takes the focus away too; its
    // fields were committed by the close handler already.
    if (app->isVisible()) (app->*commit)();
  });
}

QString capitalised(const std::string& text) {
  const QString s = qs(text);
  return s.left(1).toUpper() + s.mid(1).toLower();
}

}  // namespace

// ---------------------------------------------------------------- action card

QWidget* App::_build_action_section(QWidget* parent) {
  auto* card = make_card(parent);
  _glass_cards.emplace_back(card);
  add_title(card, "Action");
  auto* column = column_of(card);

  _action_var = _cfg.action_type;
  const struct {
    const char* text;
    const char* value;
  } actions[2][2] = {{{"Mouse Click", "click"}, {"Key(s) Press", "key"}},
                     {{"Mouse Wiggle", "wiggle"}, {"Macro", "macro"}}};
  for (int r = 0; r < 2; ++r) {
    auto* row = new QWidget(card);
    auto* layout = make_row(row, 0, 0, 0, 0);
    for (int c = 0; c < 2; ++c) {
      auto* radio = new ui::KitRadioButton(actions[r][c].text, row);
      radio->setAutoExclusive(false);
      const std::string value = actions[r][c].value;
      connect(radio, &QAbstractButton::clicked, this, [this, value] {
        _action_var = value;
        sync_radios(_action_radios, _action_var);
        _refresh_action_sub();
      });
      if (c == 1) layout->addSpacing(18);
      layout->addWidget(radio);
      _action_radios.emplace_back(value, radio);
      _accent_radios.emplace_back(radio);
    }
    column->addSpacing(r == 0 ? 2 : 4);
    column->addWidget(row, 0, Qt::AlignHCenter);
  }
  sync_radios(_action_radios, _action_var);

  // The sub-panels stand in one holder, 4 px below the radio rows; only the
  // current action's panel is shown.
  _action_sub_holder = new QWidget(card);
  auto* holder = new QVBoxLayout(_action_sub_holder);
  holder->setContentsMargins(0, 4, 0, 0);
  holder->setSpacing(0);

  _mouse_sub = new QWidget(_action_sub_holder);
  {
    auto* layout = make_row(_mouse_sub, 0, 0, 0, 0);
    layout->addWidget(make_label("Button:", _mouse_sub));
    layout->addSpacing(6);
    _mouse_btn_var = new ui::OptionMenu({"left", "right", "middle"}, _mouse_sub);
    _mouse_btn_var->setFixedWidth(110);
    _mouse_btn_var->set_value(qs(_cfg.mouse_button));
    layout->addWidget(_mouse_btn_var);
    _accent_menus.emplace_back(_mouse_btn_var);
  }

  _key_sub = new QWidget(_action_sub_holder);
  {
    auto* layout = make_row(_key_sub, 0, 0, 0, 0);
    layout->addWidget(make_label("Key:", _key_sub));
    layout->addSpacing(6);
    _key_combo_lbl = make_label(qs(format_hotkey(key_to_press())), _key_sub);
    _key_combo_lbl->setFont(ui::kit_font(14, true, _mono_font_family()));
    layout->addWidget(_key_combo_lbl);
    layout->addSpacing(12);
    auto* change = new ui::KitButton("Change", _key_sub);
    change->setFixedWidth(80);
    change->setAccessibleName("Change key");
    connect(change, &QAbstractButton::clicked, this, [this] { _capture_key(); });
    layout->addWidget(change);
    _accent_btns.emplace_back(change);
  }

  _wiggle_sub = new QWidget(_action_sub_holder);
  {
    auto* layout = make_row(_wiggle_sub, 0, 0, 0, 0);
    layout->addWidget(make_label("Shape:", _wiggle_sub));
    layout->addSpacing(6);
    _wiggle_shape_var = new ui::OptionMenu({"Heart", "Circle", "Random"}, _wiggle_sub);
    _wiggle_shape_var->setFixedWidth(110);
    _wiggle_shape_var->set_value(capitalised(_cfg.wiggle_shape));
    layout->addWidget(_wiggle_shape_var);
    _accent_menus.emplace_back(_wiggle_shape_var);
  }

  _macro_sub = new QWidget(_action_sub_holder);
  {
    auto* layout = new QVBoxLayout(_macro_sub);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _build_macro_panel(_macro_sub);
    layout->addWidget(macro_panel_);
  }

  for (QWidget* sub : {_mouse_sub, _key_sub, _wiggle_sub, _macro_sub}) {
    sub->hide();
    holder->addWidget(sub, 0, Qt::AlignHCenter);
  }
  column->addWidget(_action_sub_holder);

  _refresh_action_sub();
  column->addWidget(make_spacer(card, 10));
  return card;
}

void App::_refresh_action_sub() {
  const std::string action = _action_var;

  // Leaving the Macro action abandons a recording: what it caught is
  // dropped.
  if (macro_panel_ && action != "macro") macro_panel_->abandon_recording();

  if (_interval_entry) {
    _entry_committed();
    _save_action_interval(_cfg.action_type);  // still the action being left
  }
  _cfg.action_type = action;

  QWidget* shown = action == "click"    ? _mouse_sub
                   : action == "key"    ? _key_sub
                   : action == "wiggle" ? _wiggle_sub
                                        : _macro_sub;
  for (QWidget* sub : {_mouse_sub, _key_sub, _wiggle_sub, _macro_sub})
    if (sub != shown) sub->hide();
  shown->show();

  if (_interval_entry) _restore_action_interval(action);
  if (_interval_lbl) _interval_lbl->setText(action == "macro" ? "Repeat Delay" : "Interval");

  // A run in progress keeps its button look and its parameters.
  if (!_action->running() && !macro_panel_->recording()) {
    if (action == "macro") macro_panel_->refresh_macro_dropdown();
    _set_stopped_ui();
  }

  QTimer::singleShot(1, this, [this] { _fit_window(); });
}

void App::_build_macro_panel(QWidget* parent) {
  macro::MacroPanel::Services services{
      _cfg, *run_, *hk_bridge_, [this] { return hotkey(); },
      [this](QWidget* row, std::function<void(int)> step, int width) {
        const SpinField f = _build_spinbox(row, std::move(step), width);
        return macro::MacroPanel::SpinParts{f.entry, f.column};
      }};
  macro_panel_ = new macro::MacroPanel(std::move(services), parent);
  for (ui::KitButton* b : macro_panel_->accent_buttons()) _accent_btns.emplace_back(b);
  for (ui::OptionMenu* m : macro_panel_->accent_menus()) _accent_menus.emplace_back(m);
  for (ui::KitEntry* e : macro_panel_->themed_entries()) _themed_entries.emplace_back(e);
  _accent_checks.emplace_back(macro_panel_->exact_check_box());
  connect(macro_panel_->action_delay_list(), &macro::ActionDelayList::field_added, this,
          [this](ui::KitEntry* field) { _themed_entries.emplace_back(field); });
  connect(macro_panel_, &macro::MacroPanel::fit_requested, this,
          [this] { QTimer::singleShot(1, this, [this] { _fit_window(); }); });
  connect(run_.get(), &ui::RunController::state_changed, this, [this] { _show_run_state(); });
  macro_panel_->set_run_button(_toggle_btn);
}

void App::_save_action_interval(const std::string& action) {
  if (std::int64_t* ms = interval_field(_cfg, action)) *ms = _cfg.interval_ms;
  if (std::string* unit = interval_unit_field(_cfg, action))
    *unit = _unit_var ? _unit_var->value().toStdString() : "ms";
}

void App::_restore_action_interval(const std::string& action) {
  if (const std::int64_t* ms = interval_field(_cfg, action)) _cfg.interval_ms = *ms;
  const std::string* saved_unit = interval_unit_field(_cfg, action);
  const std::string unit = saved_unit ? *saved_unit : "ms";
  if (_unit_var) _unit_var->set_value(qs(unit));  // no unit-change rule here
  if (_interval_entry)
    _interval_entry->setText(qs(_fmt(_ms_to_display(_cfg.interval_ms, unit), unit)));
}

// ---------------------------------------------------------------- interval card

QWidget* App::_build_interval_section(QWidget* parent) {
  auto* card = make_card(parent);
  _glass_cards.emplace_back(card);
  column_of(card)->setContentsMargins(12, 8, 12, 10);

  auto* row = new QWidget(card);
  auto* layout = make_row(row, 0, 0, 0, 0);
  _interval_lbl = make_label(_cfg.action_type == "macro" ? "Repeat Delay" : "Interval", row);
  _interval_lbl->setFont(ui::kit_font(0, true));
  layout->addWidget(_interval_lbl);
  layout->addStretch(1);

  const std::string* saved_unit = interval_unit_field(_cfg, _cfg.action_type);
  const std::string unit = saved_unit ? *saved_unit : "ms";

  auto field = _build_spinbox(
      row, [this](int d) { _interval_step(d); }, 72);
  name_field(field, "Interval");
  field.entry->setText(qs(_fmt(_ms_to_display(_cfg.interval_ms, unit), unit)));
  bind_commit(this, field.entry, &App::_entry_committed);

  layout->addSpacing(4);
  _unit_var = new ui::OptionMenu({"ms", "sec", "min"}, row);
  _unit_var->setFixedWidth(72);
  _unit_var->set_value(qs(unit));
  _unit_var->set_on_changed([this](const QString& u) { _unit_changed(u); });
  layout->addWidget(_unit_var);
  _accent_menus.emplace_back(_unit_var);

  column_of(card)->addWidget(row);
  _interval_entry = field.entry;
  _interval_card = card;
  return card;
}

// ---------------------------------------------------------------- repeat card

QWidget* App::_build_repeat_section(QWidget* parent) {
  auto* card = make_card(parent);
  _glass_cards.emplace_back(card);
  add_title(card, "Repeat");
  auto* column = column_of(card);

  _repeat_var = _cfg.repeat_mode;
  auto* radio_row = new QWidget(card);
  auto* radios = make_row(radio_row, 12, 0, 12, 2);
  const struct {
    const char* text;
    const char* value;
  } modes[] = {{"Infinite", "infinite"}, {"Fixed", "fixed"}, {"Timed", "timed"}};
  for (const auto& m : modes) {
    auto* radio = new ui::KitRadioButton(m.text, radio_row);
    radio->setAutoExclusive(false);
    const std::string value = m.value;
    connect(radio, &QAbstractButton::clicked, this, [this, value] {
      _repeat_var = value;
      sync_radios(_repeat_radios, _repeat_var);
      _refresh_repeat_sub();
    });
    if (!_repeat_radios.empty()) radios->addSpacing(18);
    radios->addWidget(radio);
    _repeat_radios.emplace_back(value, radio);
    _accent_radios.emplace_back(radio);
  }
  radios->addStretch(1);
  column->addWidget(radio_row);
  sync_radios(_repeat_radios, _repeat_var);

  _count_sub = new QWidget(card);
  {
    auto* layout = make_row(_count_sub, 12, 0, 12, 10);
    auto field = _build_spinbox(
        _count_sub, [this](int d) { _count_step(d); }, 100);
    name_field(field, "Repeat count");
    field.entry->setText(QString::number(_cfg.repeat_count));
    bind_commit(this, field.entry, &App::_count_committed);
    _count_entry = field.entry;
    layout->addSpacing(6);
    layout->addWidget(make_label("times", _count_sub));
    layout->addStretch(1);
  }

  _timed_sub = new QWidget(card);
  {
    auto* layout = make_row(_timed_sub, 12, 0, 12, 10);
    layout->addWidget(make_label("For", _timed_sub));
    layout->addSpacing(6);
    auto field = _build_spinbox(
        _timed_sub, [this](int d) { _duration_step(d); }, 72);
    name_field(field, "Duration");
    field.entry->setText(qs(_fmt_dur(_ms_to_dur_display(_cfg.repeat_duration_ms, "sec"))));
    bind_commit(this, field.entry, &App::_duration_committed);
    _duration_entry = field.entry;
    layout->addSpacing(4);
    _dur_unit_var = new ui::OptionMenu({"sec", "min"}, _timed_sub);
    _dur_unit_var->setFixedWidth(72);
    _dur_unit_var->set_value("sec");
    _dur_unit_var->set_on_changed([this](const QString& u) { _duration_unit_changed(u); });
    layout->addWidget(_dur_unit_var);
    _accent_menus.emplace_back(_dur_unit_var);
    layout->addStretch(1);
  }

  _repeat_spacer = make_spacer(card, 10);
  for (QWidget* w : {_count_sub, _timed_sub, _repeat_spacer}) {
    w->hide();
    column->addWidget(w);
  }
  _refresh_repeat_sub();
  return card;
}

void App::_refresh_repeat_sub() {
  for (QWidget* w : {_count_sub, _timed_sub, _repeat_spacer}) w->hide();
  if (_repeat_var == "fixed")
    _count_sub->show();
  else if (_repeat_var == "timed")
    _timed_sub->show();
  else
    _repeat_spacer->show();
  QTimer::singleShot(1, this, [this] { _fit_window(); });
}

// ---------------------------------------------------------------- hotkey card

QWidget* App::_build_hotkey_section(QWidget* parent) {
  auto* card = make_card(parent);
  _glass_cards.emplace_back(card);
  add_title(card, "Start / Stop Hotkey");

  auto* row = new QWidget(card);
  auto* layout = make_row(row, 12, 0, 12, 10);
  _hotkey_lbl = make_label(qs(format_hotkey(hotkey())), row);
  _hotkey_lbl->setFont(ui::kit_font(14, true, _mono_font_family()));
  layout->addWidget(_hotkey_lbl);
  layout->addStretch(1);
  auto* change = new ui::KitButton("Change", row);
  change->setFixedWidth(80);
  change->setAccessibleName("Change hotkey");
  connect(change, &QAbstractButton::clicked, this, [this] { _change_hotkey(); });
  layout->addWidget(change);
  _accent_btns.emplace_back(change);
  column_of(card)->addWidget(row);
  return card;
}

// ---------------------------------------------------------------- key captures

namespace {

// The label that shows `label`'s combination when no capture runs for it.
QString combination_text(App& app, ui::KitLabel* label) {
  return qs(format_hotkey(label == app._hotkey_lbl ? app.hotkey() : app.key_to_press()));
}

// A new capture replaces a running one, whose receiver is then never called;
// that card's label goes back to its current combination.
void begin_capture(App& app, ui::KitLabel* label) {
  if (app.capture_label_ && app.capture_label_ != label)
    app.capture_label_->setText(combination_text(app, app.capture_label_));
  app.capture_label_ = label;
  label->setText(QString::fromUtf8(kCapturePrompt));
}

// On the UI thread, after a capture has delivered its combination.
void end_capture(App& app, ui::KitLabel* label, const std::vector<std::string>& combo) {
  label->setText(qs(format_hotkey(combo)));
  if (app.capture_label_ == label) app.capture_label_ = nullptr;
}

}  // namespace

void App::_capture_key() {
  begin_capture(*this, _key_combo_lbl);
  // The receiver runs on the listener thread: store under the lock, post the
  // label update.
  _hk->start_capture(
      [this](const std::vector<std::string>& combo) {
        {
          std::lock_guard lock(cfg_keys_mutex_);
          _cfg.key_to_press = combo;
        }
        QMetaObject::invokeMethod(
            this, [this, combo] { end_capture(*this, _key_combo_lbl, combo); },
            Qt::QueuedConnection);
      },
      true);
}

void App::_change_hotkey() {
  begin_capture(*this, _hotkey_lbl);
  _hk->start_capture(
      [this](const std::vector<std::string>& combo) {
        {
          std::lock_guard lock(cfg_keys_mutex_);
          _cfg.hotkey = combo;
        }
        // Takes effect at once, from the next press of the new combination.
        _hk->set_hotkey(combo, [this] { _toggle(); });
        QMetaObject::invokeMethod(
            this, [this, combo] { end_capture(*this, _hotkey_lbl, combo); }, Qt::QueuedConnection);
      },
      true);
}

}  // namespace corvalt
