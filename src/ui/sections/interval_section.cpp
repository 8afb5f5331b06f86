#include "ui/sections/interval_section.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/field_rules.h"
#include "ui/kind_texts.h"
#include "ui/sections/card_parts.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/spin_field.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::ui {

IntervalSection::IntervalSection(Config& cfg, QWidget* parent) : RoundedFrame(parent), cfg_(cfg) {
  setup_card(this, "interval_card");
  column_of(this)->setContentsMargins(12, 8, 12, 10);

  auto* row = new QWidget(this);
  auto* layout = make_row(row, 0, 0, 0, 0);
  title_label_ = make_label(QString(), row);
  title_label_->setObjectName("interval_title");
  set_title_for(cfg_.action_type);
  title_label_->setFont(kit_font(0, true));
  layout->addWidget(title_label_);
  layout->addStretch(1);

  const TimeUnit unit = interval_unit_field(cfg_, cfg_.action_type);

  field_ = new SpinField("Interval", 72, row);
  field_->entry()->setObjectName("interval_entry");
  layout->addWidget(field_);
  field_->entry()->setText(qs(format_interval(ms_to_display(cfg_.interval_ms, unit), unit)));
  connect(field_, &SpinField::committed, this, &IntervalSection::commit);
  connect(field_, &SpinField::stepped, this, &IntervalSection::step);

  layout->addSpacing(4);
  unit_menu_ = new OptionMenu(kind_texts({TimeUnit::Ms, TimeUnit::Sec, TimeUnit::Min}), row);
  unit_menu_->setObjectName("interval_unit");
  unit_menu_->setAccessibleName("Interval unit");
  unit_menu_->setFixedWidth(72);
  unit_menu_->set_value(kind_text(unit));
  unit_menu_->set_on_changed([this](const QString& u) { unit_changed(unit_from_text(u)); });
  layout->addWidget(unit_menu_);
  set_accent_styled(unit_menu_);

  column_of(this)->addWidget(row);
}

KitEntry* IntervalSection::entry() const {
  return field_->entry();
}

TimeUnit IntervalSection::unit() const {
  return unit_from_text(unit_menu_->value());
}

void IntervalSection::commit() {
  const auto r = interval_commit(field_->text().toStdString(), cfg_.interval_ms, unit());
  cfg_.interval_ms = r.value;
  field_->set_text(qs(r.text));
}

void IntervalSection::step(int direction) {
  const auto r = interval_step(field_->text().toStdString(), cfg_.interval_ms, unit(), direction);
  cfg_.interval_ms = r.value;
  field_->set_text(qs(r.text));
}

void IntervalSection::unit_changed(TimeUnit unit) {
  const auto r = interval_unit_change(field_->text().toStdString(), cfg_.interval_ms, unit);
  cfg_.interval_ms = r.value;
  field_->set_text(qs(r.text));
}

void IntervalSection::save_action_interval(ActionKind action) {
  interval_field(cfg_, action) = cfg_.interval_ms;
  interval_unit_field(cfg_, action) = unit();
}

void IntervalSection::restore_action_interval(ActionKind action) {
  cfg_.interval_ms = interval_field(cfg_, action);
  const TimeUnit u = interval_unit_field(cfg_, action);
  unit_menu_->set_value(kind_text(u));  // no unit-change rule here
  field_->entry()->setText(qs(format_interval(ms_to_display(cfg_.interval_ms, u), u)));
}

void IntervalSection::set_title_for(ActionKind action) {
  const QString title = action == ActionKind::Macro ? "Repeat Delay" : "Interval";
  title_label_->setText(title);
  setAccessibleName(title);  // the card is a grouping named like its title
}

}  // namespace corvalt::ui
