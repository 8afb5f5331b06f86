#pragma once

// What the macro panel shows of an event list and the rules it applies to
// it: the action labels and listed events of the action-delay list, the
// status text, the per-action delay fields and their commit, and cutting the
// run button's own click out of a recording.

#include <QRect>
#include <QStringList>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/shared_events.h"
#include "model/event_record.h"

namespace corvalt::macro {

// The drop-down's only entry when nothing is saved; as a selection it means
// "nothing selected".
inline constexpr const char* kPlaceholderName = "No saved macros";

// "Left click", "Key: a", "Scroll ↑", or the event's type text.
std::string action_label(const EventRecord& event);

// Key presses, scrolls and button presses: the events that get a row in the
// action-delay list.
bool is_listed(const EventRecord& event);

// The rows of the action-delay list for a list of events: one per listed
// event, in order, naming its event by index, its label's text and its
// number. Worked out on any thread; a macro read on a worker comes with
// them, so the window only adopts them.
struct ActionDelayRows {
  struct Row {
    std::uint32_t event;   // index into events
    std::uint32_t base;    // index into bases
    std::uint32_t number;  // the count of its base label so far
  };
  SharedEvents events = no_events();
  QStringList bases;
  std::vector<Row> rows;
};
ActionDelayRows action_delay_rows(SharedEvents events);

// "12 events  ·  3.4s": the count and the sum of the recorded delays in
// seconds with one decimal (ties to even).
std::string status_text(const EventList& events);

// The per-action delay a field's text commits: the number truncated toward
// zero and at least 0; for text that is not a finite number, the event's own
// delay, else the action delay.
std::int64_t committed_fast_delay(std::string_view text, const EventRecord& event,
                                  std::int64_t action_delay_ms);

// What a click on the run button leaves in a recording that it starts or
// stops: the release of the starting click (an unmatched release first in
// the list) and the press of the stopping click with everything after it,
// where they lie inside `button` (screen pixels). Delays are kept: the delay
// of a dropped first event moves to the event after it.
EventList without_run_button_click(const EventList& events, const QRect& button,
                                   bool started_by_click, bool stopped_by_click);

}  // namespace corvalt::macro
