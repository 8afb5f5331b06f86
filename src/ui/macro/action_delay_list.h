#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/macro/macro_events.h"

namespace corvalt::ui {
class KitEntry;
}

namespace corvalt::macro {

class ActionDelayDelegate;

// The rows of the action-delay list: one per listed event, in order, with
// its label ("Left click #1", "Key: a #1", ...) and its per-action delay in
// milliseconds. The rows share the loaded list and name their events by
// index, so the delay a row stores is the one a playback holding the same
// list reads, and a long list costs a few bytes a row.
class ActionDelayModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit ActionDelayModel(std::function<std::int64_t()> action_delay_ms,
                            QObject* parent = nullptr);

  void set_rows(ActionDelayRows rows);
  void clear();
  ~ActionDelayModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  QString label(int row) const;
  // The delay the row's field shows: the event's own, else the action delay.
  QString field_text(int row) const;
  EventRecord& event(int row) const {
    return *(*rows_.events)[rows_.rows[static_cast<std::size_t>(row)].event];
  }

 private:
  std::function<std::int64_t()> action_delay_ms_;
  ActionDelayRows rows_;
};

// The per-action delays of fast playback: a scrolling list, 120 px high,
// with a row per listed event: its label, a field in milliseconds and "ms".
// Rows are painted only where they show; a field becomes a real entry only
// while it is edited, so a list of a hundred thousand rows costs no more
// than one of ten. A click on a row, Return, F2 or a digit on the current
// row edits it; the field commits when it loses the focus, on Up or Down
// (which then edit the row above or below), and on Return, which then hands
// the focus to the window. Tab leaves the list.
class ActionDelayList : public QListView {
  Q_OBJECT
 public:
  // `action_delay_ms` gives the current action delay, which rows of events
  // that follow it show and fall back to.
  explicit ActionDelayList(std::function<std::int64_t()> action_delay_ms,
                           QWidget* parent = nullptr);

  // Lists `rows` from the top; an open field commits first.
  void rebuild(ActionDelayRows rows);
  // Drops every row (and with them the list's hold on the events).
  void clear();

  int row_count() const;
  // Every row's label, in order.
  QStringList labels() const;
  QString field_text(int row) const;
  // Scrolls to `row` and opens its field for editing, as a click on it does.
  ui::KitEntry* edit_row(int row);
  // The field being edited, if any.
  ui::KitEntry* open_field() const;

  ActionDelayModel& rows() const { return *model_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void updateGeometries() override;

 private:
  friend class ActionDelayDelegate;
  // Moves the focus on from the list, as Tab does.
  void leave(bool forward);

  // The field being edited.
  QRect field_rect(const QRect& row) const;

  ActionDelayModel* model_;
  ActionDelayDelegate* delegate_;
  bool keyboard_focus_ = false;
};

}  // namespace corvalt::macro
