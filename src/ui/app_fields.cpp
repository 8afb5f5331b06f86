// The five numeric fields of the window: the spin field widget and the
// commit, step and unit-change operations that apply the field rules to the
// settings record and rewrite the entry texts.
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/app.h"
#include "ui/field_rules.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt {

namespace {

std::string unit_of(const ui::OptionMenu* menu, const char* fallback) {
  return menu ? menu->value().toStdString() : std::string(fallback);
}

std::string text_of(const ui::KitEntry* entry) {
  return entry->text().toStdString();
}

// Rewriting an unchanged text would only move the cursor to the end.
void set_field_text(ui::KitEntry* entry, const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (entry->text() != t) entry->setText(t);
}

// Stores a rule's new setting and shows its text.
template <typename Result>
void apply_result(ui::KitEntry* entry, std::int64_t& setting, const Result& r) {
  setting = r.value;
  set_field_text(entry, r.text);
}

}  // namespace

App::SpinField App::_build_spinbox(QWidget* parent, std::function<void(int)> step, int width) {
  auto* frame = new ui::RoundedFrame(parent);  // no fill: transparent
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);

  auto* entry = new ui::KitEntry(frame);
  entry->setFixedWidth(width);
  entry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(entry);
  _themed_entries.emplace_back(entry);

  auto* column = new QWidget(frame);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(1);
  const struct {
    const char* symbol;
    const char* name;
    int direction;
  } arrows[] = {{"▲", "Increase", +1}, {"▼", "Decrease", -1}};
  for (const auto& a : arrows) {
    auto* btn = new ui::KitButton(QString::fromUtf8(a.symbol), column);
    btn->setFixedSize(24, 16);
    btn->setFont(ui::kit_font(10));
    btn->set_radius(4);
    btn->setAccessibleName(QString::fromUtf8(a.name));
    const int direction = a.direction;
    connect(btn, &QAbstractButton::clicked, this, [step, direction] { step(direction); });
    col->addWidget(btn);
    _accent_btns.emplace_back(btn);
  }
  row->addWidget(column);

  // Shown at the left end of whatever row the parent lays out.
  if (auto* box = qobject_cast<QBoxLayout*>(parent->layout())) box->addWidget(frame);
  return {entry, column};
}

// --- interval

void App::_entry_committed() {
  if (!_interval_entry) return;
  const auto r =
      interval_commit(text_of(_interval_entry), _cfg.interval_ms, unit_of(_unit_var, "ms"));
  apply_result(_interval_entry, _cfg.interval_ms, r);
}

void App::_interval_step(int direction) {
  if (!_interval_entry) return;
  const auto r = interval_step(text_of(_interval_entry), _cfg.interval_ms, unit_of(_unit_var, "ms"),
                               direction);
  apply_result(_interval_entry, _cfg.interval_ms, r);
}

void App::_unit_changed(const QString& unit) {
  if (!_interval_entry) return;
  const auto r =
      interval_unit_change(text_of(_interval_entry), _cfg.interval_ms, unit.toStdString());
  apply_result(_interval_entry, _cfg.interval_ms, r);
}

// --- repeat count

void App::_count_committed() {
  if (!_count_entry) return;
  const auto r = count_commit(text_of(_count_entry), _cfg.repeat_count);
  apply_result(_count_entry, _cfg.repeat_count, r);
}

void App::_count_step(int direction) {
  if (!_count_entry) return;
  const auto r = count_step(text_of(_count_entry), _cfg.repeat_count, direction);
  apply_result(_count_entry, _cfg.repeat_count, r);
}

// --- duration

void App::_duration_committed() {
  if (!_duration_entry) return;
  const auto r = duration_commit(text_of(_duration_entry), _cfg.repeat_duration_ms,
                                 unit_of(_dur_unit_var, "sec"));
  apply_result(_duration_entry, _cfg.repeat_duration_ms, r);
}

void App::_duration_step(int direction) {
  if (!_duration_entry) return;
  const auto r = duration_step(text_of(_duration_entry), _cfg.repeat_duration_ms,
                               unit_of(_dur_unit_var, "sec"), direction);
  apply_result(_duration_entry, _cfg.repeat_duration_ms, r);
}

void App::_duration_unit_changed(const QString& unit) {
  if (!_duration_entry) return;
  const auto r =
      duration_unit_change(text_of(_duration_entry), _cfg.repeat_duration_ms, unit.toStdString());
  apply_result(_duration_entry, _cfg.repeat_duration_ms, r);
}

}  // namespace corvalt
