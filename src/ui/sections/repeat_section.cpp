#include "ui/sections/repeat_section.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/field_rules.h"
#include "ui/kind_texts.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/spin_field.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::ui {

RepeatSection::RepeatSection(Config& cfg, QWidget* parent) : RoundedFrame(parent), cfg_(cfg) {
  setup_card(this, "repeat_card", "Repeat");
  auto* column = column_of(this);

  mode_ = cfg_.repeat_mode;
  QButtonGroup* group = make_radio_group(this);
  auto* radio_row = new QWidget(this);
  auto* radios = make_row(radio_row, 12, 0, 12, 2);
  const struct {
    const char* text;
    RepeatMode value;
  } modes[] = {{"Infinite", RepeatMode::Infinite},
               {"Fixed", RepeatMode::Fixed},
               {"Timed", RepeatMode::Timed}};
  for (const auto& m : modes) {
    auto* radio = new KitRadioButton(m.text, radio_row);
    group->addButton(radio);
    const RepeatMode value = m.value;
    radio->setObjectName(qs("repeat_" + std::string(name(value))));
    connect(radio, &QAbstractButton::clicked, this, [this, value] { choose(value); });
    if (!repeat_radios_.empty()) radios->addSpacing(18);
    radios->addWidget(radio);
    repeat_radios_.emplace_back(value, radio);
    set_accent_styled(radio);
  }
  radios->addStretch(1);
  column->addWidget(radio_row);
  sync_radios(repeat_radios_, mode_);

  count_sub_ = new QWidget(this);
  count_sub_->setObjectName("count_sub");
  {
    auto* layout = make_row(count_sub_, 12, 0, 12, 10);
    count_field_ = new SpinField("Repeat count", 100, count_sub_);
    count_field_->entry()->setObjectName("count_entry");
    layout->addWidget(count_field_);
    count_field_->entry()->setText(QString::number(cfg_.repeat_count));
    connect(count_field_, &SpinField::committed, this, &RepeatSection::commit_count);
    connect(count_field_, &SpinField::stepped, this, &RepeatSection::count_step);
    layout->addSpacing(6);
    layout->addWidget(make_label("times", count_sub_));
    layout->addStretch(1);
  }

  timed_sub_ = new QWidget(this);
  timed_sub_->setObjectName("timed_sub");
  {
    auto* layout = make_row(timed_sub_, 12, 0, 12, 10);
    layout->addWidget(make_label("For", timed_sub_));
    layout->addSpacing(6);
    duration_field_ = new SpinField("Duration", 72, timed_sub_);
    duration_field_->entry()->setObjectName("duration_entry");
    layout->addWidget(duration_field_);
    duration_field_->entry()->setText(
        qs(format_duration(ms_to_duration_display(cfg_.repeat_duration_ms, TimeUnit::Sec))));
    connect(duration_field_, &SpinField::committed, this, &RepeatSection::commit_duration);
    connect(duration_field_, &SpinField::stepped, this, &RepeatSection::duration_step);
    layout->addSpacing(4);
    duration_unit_menu_ = new OptionMenu(kind_texts({TimeUnit::Sec, TimeUnit::Min}), timed_sub_);
    duration_unit_menu_->setObjectName("duration_unit");
    duration_unit_menu_->setAccessibleName("Duration unit");
    duration_unit_menu_->setFixedWidth(72);
    duration_unit_menu_->set_value(kind_text(TimeUnit::Sec));
    duration_unit_menu_->set_on_changed(
        [this](const QString& u) { duration_unit_changed(unit_from_text(u)); });
    layout->addWidget(duration_unit_menu_);
    set_accent_styled(duration_unit_menu_);
    layout->addStretch(1);
  }

  repeat_spacer_ = make_spacer(this, 10);
  repeat_spacer_->setObjectName("repeat_spacer");
  for (QWidget* w : {count_sub_, timed_sub_, repeat_spacer_}) {
    w->hide();
    column->addWidget(w);
  }
  refresh_repeat_sub();
}

void RepeatSection::choose(RepeatMode mode) {
  mode_ = mode;
  sync_radios(repeat_radios_, mode_);
  refresh_repeat_sub();
}

void RepeatSection::refresh_repeat_sub() {
  for (QWidget* w : {count_sub_, timed_sub_, repeat_spacer_}) w->hide();
  if (mode_ == RepeatMode::Fixed)
    count_sub_->show();
  else if (mode_ == RepeatMode::Timed)
    timed_sub_->show();
  else
    repeat_spacer_->show();
  emit layout_changed();
}

KitEntry* RepeatSection::count_entry() const {
  return count_field_->entry();
}

KitEntry* RepeatSection::duration_entry() const {
  return duration_field_->entry();
}

void RepeatSection::commit_count() {
  const auto r = count_commit(count_field_->text().toStdString(), cfg_.repeat_count);
  cfg_.repeat_count = r.value;
  count_field_->set_text(qs(r.text));
}

void RepeatSection::count_step(int direction) {
  const auto r =
      corvalt::count_step(count_field_->text().toStdString(), cfg_.repeat_count, direction);
  cfg_.repeat_count = r.value;
  count_field_->set_text(qs(r.text));
}

void RepeatSection::commit_duration() {
  const auto r = duration_commit(duration_field_->text().toStdString(), cfg_.repeat_duration_ms,
                                 duration_unit());
  cfg_.repeat_duration_ms = r.value;
  duration_field_->set_text(qs(r.text));
}

void RepeatSection::duration_step(int direction) {
  const auto r = corvalt::duration_step(duration_field_->text().toStdString(),
                                        cfg_.repeat_duration_ms, duration_unit(), direction);
  cfg_.repeat_duration_ms = r.value;
  duration_field_->set_text(qs(r.text));
}

TimeUnit RepeatSection::duration_unit() const {
  return unit_from_text(duration_unit_menu_->value());
}

void RepeatSection::duration_unit_changed(TimeUnit unit) {
  const auto r =
      duration_unit_change(duration_field_->text().toStdString(), cfg_.repeat_duration_ms, unit);
  cfg_.repeat_duration_ms = r.value;
  duration_field_->set_text(qs(r.text));
}

RepeatLimits RepeatSection::commit_for_run() {
  cfg_.repeat_mode = mode_;
  RepeatLimits limits;
  if (cfg_.repeat_mode == RepeatMode::Fixed) {
    const auto typed = parse_integer(count_field_->text().toStdString());
    limits.count = typed ? std::max<std::int64_t>(*typed, 1) : cfg_.repeat_count;
    cfg_.repeat_count = *limits.count;
  } else if (cfg_.repeat_mode == RepeatMode::Timed) {
    limits.duration_ms = cfg_.repeat_duration_ms;
  }
  return limits;
}

void RepeatSection::commit_for_close() {
  cfg_.repeat_mode = mode_;
  if (cfg_.repeat_mode == RepeatMode::Fixed) {
    if (const auto typed = parse_integer(count_field_->text().toStdString()))
      cfg_.repeat_count = std::max<std::int64_t>(*typed, 1);
  }
  if (const auto typed = parse_number(duration_field_->text().toStdString())) {
    if (const auto ms = duration_display_to_ms(*typed, duration_unit()))
      cfg_.repeat_duration_ms = *ms;
  }
}

}  // namespace corvalt::ui
