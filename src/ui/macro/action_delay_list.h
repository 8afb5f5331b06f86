#pragma once

#include <QList>
#include <cstdint>
#include <functional>

#include "model/event_record.h"
#include "ui/widgets/scroll_frame.h"

namespace corvalt::ui {
class KitEntry;
}

namespace corvalt::macro {

// The per-action delays of fast playback: a scrolling list, 120 px high,
// with one row per listed event ("Left click #1", "Key: a #1", ...), a field
// in milliseconds and the label "ms". A field commits into its event when it
// loses the focus, and on Return, which then hands the focus to the window.
// The events are shared with a playback that may be running: their delays
// are safe to change while it reads them.
class ActionDelayList : public ui::ScrollFrame {
  Q_OBJECT
 public:
  // `action_delay_ms` gives the current action delay, which the fields of
  // events that follow it show and fall back to.
  explicit ActionDelayList(std::function<std::int64_t()> action_delay_ms,
                           QWidget* parent = nullptr);

  // Destroys every row, then adds one per listed event of `events`, in order.
  void rebuild(const EventList& events);

  // The rows' labels and fields, in order.
  QStringList labels() const;
  QList<ui::KitEntry*> fields() const;

  // Commits one field into its event and shows the stored value.
  void set_action_delay(EventRecord& event, ui::KitEntry& field) const;

 private:
  QWidget* add_row(const std::shared_ptr<EventRecord>& event, const QString& label);

  std::function<std::int64_t()> action_delay_ms_;
  QList<QWidget*> rows_;
};

}  // namespace corvalt::macro
