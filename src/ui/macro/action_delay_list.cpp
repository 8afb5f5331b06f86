#include "ui/macro/action_delay_list.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <map>

#include "ui/macro/macro_events.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::macro {

ActionDelayList::ActionDelayList(std::function<std::int64_t()> action_delay_ms, QWidget* parent)
    : ui::ScrollFrame(parent), action_delay_ms_(std::move(action_delay_ms)) {
  setObjectName("action_delay_list");
  setAccessibleName("Per-action delays");
  setFixedHeight(120);
  set_fill(ui::kit_theme().menu_fill);
  auto* column = new QVBoxLayout(content());
  column->setContentsMargins(4, 0, 4, 0);
  column->setSpacing(0);
  column->addStretch(1);
}

void ActionDelayList::rebuild(const EventList& events) {
  for (QWidget* row : rows_) {
    // A field that has the focus commits into its event as it goes.
    row->hide();
    row->deleteLater();
  }
  rows_.clear();
  auto* column = static_cast<QVBoxLayout*>(content()->layout());
  std::map<std::string, int> counts;
  for (const auto& event : events) {
    if (!is_listed(*event)) continue;
    const std::string base = action_label(*event);
    const int n = ++counts[base];
    QWidget* row = add_row(event, QString::fromStdString(base + " #" + std::to_string(n)));
    column->insertWidget(column->count() - 1, row);  // above the stretch
    rows_.append(row);
  }
  verticalScrollBar()->setValue(0);
}

QWidget* ActionDelayList::add_row(const std::shared_ptr<EventRecord>& event, const QString& label) {
  auto* row = new QWidget(content());
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 1, 0, 1);
  layout->setSpacing(0);

  auto* name = new ui::KitLabel(label, row);
  name->setFixedWidth(160);
  name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(name);

  auto* field = new ui::KitEntry(row);
  field->setFixedWidth(90);
  field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  field->setAccessibleName(label + " delay in milliseconds");
  ui::set_themed_entry(field);
  const std::int64_t own = event->fast_delay_ms();
  field->setText(QString::number(own >= 0 ? own : action_delay_ms_()));
  layout->addSpacing(4);
  layout->addWidget(field);

  layout->addSpacing(4);
  layout->addWidget(new ui::KitLabel("ms", row));
  layout->addStretch(1);

  connect(field, &ui::KitEntry::focus_lost, this,
          [this, event, field] { set_action_delay(*event, *field); });
  connect(field, &QLineEdit::returnPressed, this, [this, event, field] {
    set_action_delay(*event, *field);
    if (QWidget* w = window()) w->setFocus(Qt::OtherFocusReason);
  });
  return row;
}

void ActionDelayList::set_action_delay(EventRecord& event, ui::KitEntry& field) const {
  const std::int64_t value =
      committed_fast_delay(field.text().toStdString(), event, action_delay_ms_());
  event.set_fast_delay_ms(value);
  const QString text = QString::number(value);
  if (field.text() != text) field.setText(text);
}

QStringList ActionDelayList::labels() const {
  QStringList out;
  for (QWidget* row : rows_)
    if (auto* label = row->findChild<ui::KitLabel*>()) out << label->text();
  return out;
}

QList<ui::KitEntry*> ActionDelayList::fields() const {
  QList<ui::KitEntry*> out;
  for (QWidget* row : rows_)
    if (auto* field = row->findChild<ui::KitEntry*>()) out << field;
  return out;
}

}  // namespace corvalt::macro
