// Temporary stand-ins for the cards and numeric fields until their real
// implementation is merged: plain cards with the controls the run control
// reads, and field commits through the shared field rules.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/app.h"
#include "ui/field_rules.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt {

namespace {
ui::RoundedFrame* card(App* app, QWidget* parent, const QString& title) {
  auto* f = new ui::RoundedFrame(parent);
  app->_glass_cards.emplace_back(f);
  auto* l = new QVBoxLayout(f);
  l->setContentsMargins(12, 8, 12, 10);
  auto* t = new ui::KitLabel(title, f);
  t->setFont(ui::kit_font(0, true));
  l->addWidget(t);
  return f;
}
std::string s(const QString& q) {
  return q.toStdString();
}
}  // namespace

App::SpinField App::_build_spinbox(QWidget* parent, std::function<void(int)>, int width) {
  auto* e = new ui::KitEntry(parent);
  e->setFixedWidth(width);
  _themed_entries.emplace_back(e);
  return {e, nullptr};
}

void App::_entry_committed() {
  if (!_interval_entry) return;
  auto u = interval_commit(s(_interval_entry->text()), _cfg.interval_ms, s(_unit_var->value()));
  _cfg.interval_ms = u.value;
  _interval_entry->setText(QString::fromStdString(u.text));
}
void App::_interval_step(int) {}
void App::_unit_changed(const QString&) {}
void App::_count_committed() {
  if (!_count_entry) return;
  auto u = count_commit(s(_count_entry->text()), _cfg.repeat_count);
  _cfg.repeat_count = u.value;
  _count_entry->setText(QString::fromStdString(u.text));
}
void App::_count_step(int) {}
void App::_duration_committed() {
  if (!_duration_entry) return;
  auto u = duration_commit(s(_duration_entry->text()), _cfg.repeat_duration_ms,
                           s(_dur_unit_var->value()));
  _cfg.repeat_duration_ms = u.value;
  _duration_entry->setText(QString::fromStdString(u.text));
}
void App::_duration_step(int) {}
void App::_duration_unit_changed(const QString&) {}
void App::_threshold_committed() {}
void App::_threshold_step(int) {}
void App::_ad_committed() {}
void App::_ad_step(int) {}
void App::_ad_unit_changed(const QString&) {}

QWidget* App::_build_action_section(QWidget* parent) {
  auto* f = card(this, parent, "Action");
  _action_var = _cfg.action_type;
  _mouse_btn_var = new ui::OptionMenu({"left", "right", "middle"}, f);
  _mouse_btn_var->set_value(QString::fromStdString(_cfg.mouse_button));
  _wiggle_shape_var = new ui::OptionMenu({"Heart", "Circle", "Random"}, f);
  _wiggle_shape_var->hide();
  f->layout()->addWidget(_mouse_btn_var);
  _set_stopped_ui();
  return f;
}
QWidget* App::_build_interval_section(QWidget* parent) {
  auto* f = card(this, parent, "Interval");
  _interval_card = f;
  auto* row = new QHBoxLayout;
  _interval_entry = _build_spinbox(f, {}).entry;
  _unit_var = new ui::OptionMenu({"ms", "sec", "min"}, f);
  _unit_var->set_value("ms");
  _interval_entry->setText(QString::number(_cfg.interval_ms));
  row->addWidget(_interval_entry);
  row->addWidget(_unit_var);
  static_cast<QVBoxLayout*>(f->layout())->addLayout(row);
  return f;
}
QWidget* App::_build_repeat_section(QWidget* parent) {
  auto* f = card(this, parent, "Repeat");
  _repeat_var = _cfg.repeat_mode;
  auto* row = new QHBoxLayout;
  _count_entry = _build_spinbox(f, {}, 100).entry;
  _count_entry->setText(QString::number(_cfg.repeat_count));
  _duration_entry = _build_spinbox(f, {}).entry;
  _duration_entry->setText(QString::number(_cfg.repeat_duration_ms / 1000));
  _dur_unit_var = new ui::OptionMenu({"sec", "min"}, f);
  _dur_unit_var->set_value("sec");
  row->addWidget(_count_entry);
  row->addWidget(_duration_entry);
  row->addWidget(_dur_unit_var);
  static_cast<QVBoxLayout*>(f->layout())->addLayout(row);
  return f;
}
QWidget* App::_build_hotkey_section(QWidget* parent) {
  auto* f = card(this, parent, "Start / Stop Hotkey");
  _hotkey_lbl = new ui::KitLabel(QString::fromStdString(format_hotkey(hotkey())), f);
  f->layout()->addWidget(_hotkey_lbl);
  return f;
}
void App::_refresh_action_sub() {}
void App::_save_action_interval(const std::string& action) {
  if (auto* ms = interval_field(_cfg, action)) *ms = _cfg.interval_ms;
}
void App::_restore_action_interval(const std::string&) {}
void App::_refresh_repeat_sub() {}
void App::_capture_key() {}
void App::_change_hotkey() {}

}  // namespace corvalt
