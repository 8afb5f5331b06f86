#include "ui/macro/macro_events.h"

#include <QString>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <unordered_map>

#include "ui/field_rules.h"

namespace corvalt::macro {

std::string action_label(const EventRecord& event) {
  const EventFields& f = event.fields();
  switch (f.kind) {
    case EventKind::Click: {
      const QString button = QString::fromStdString(button_word(f));
      return (button.left(1).toUpper() + button.mid(1).toLower()).toStdString() + " click";
    }
    case EventKind::KeyPressed:
      return "Key: " + f.key;
    case EventKind::Scroll:
      return f.dy > 0 ? "Scroll ↑" : "Scroll ↓";
    default:
      return std::string(kind_word(f));
  }
}

bool is_listed(const EventRecord& event) {
  const EventFields& f = event.fields();
  return f.kind == EventKind::KeyPressed || f.kind == EventKind::Scroll ||
         (f.kind == EventKind::Click && f.pressed);
}

namespace {

// Whether two listed events share their label.
bool same_label(const EventFields& a, const EventFields& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case EventKind::Click:
      return a.button == b.button && a.unknown_button == b.unknown_button;
    case EventKind::KeyPressed:
      return a.key == b.key;
    default:
      return (a.dy > 0) == (b.dy > 0);
  }
}

}  // namespace

ActionDelayRows action_delay_rows(SharedEvents shared) {
  ActionDelayRows out;
  if (shared) out.events = std::move(shared);
  const EventList& events = *out.events;
  // Labels are few: each is made once, for the first event of its kind; the
  // others find it by a short key that needs no text of its own, and an
  // event like the one before it (a run of clicks) by no key at all.
  std::unordered_map<std::string, std::uint32_t> by_kind;
  std::map<std::string, std::uint32_t> by_label;
  std::vector<std::uint32_t> counts;
  std::string kind;
  const EventFields* last = nullptr;
  std::uint32_t last_base = 0;
  out.rows.reserve(events.size() / 2);
  for (std::size_t i = 0; i < events.size(); ++i) {
    const EventRecord& event = *events[i];
    if (!is_listed(event)) continue;
    const EventFields& f = event.fields();
    if (!last || !same_label(*last, f)) {
      kind.assign(1, static_cast<char>(f.kind));
      if (f.kind == EventKind::Click)
        kind += button_word(f);
      else if (f.kind == EventKind::KeyPressed)
        kind += f.key;
      else
        kind += f.dy > 0 ? '+' : '-';
      auto known = by_kind.find(kind);
      if (known == by_kind.end()) {
        const auto [label, added] =
            by_label.try_emplace(action_label(event), static_cast<std::uint32_t>(out.bases.size()));
        if (added) {
          out.bases << QString::fromStdString(label->first);
          counts.push_back(0);
        }
        known = by_kind.emplace(kind, label->second).first;
      }
      last_base = known->second;
    }
    last = &f;
    out.rows.push_back({static_cast<std::uint32_t>(i), last_base, ++counts[last_base]});
  }
  out.rows.shrink_to_fit();
  return out;
}

std::string status_text(const EventList& events) {
  // Summed as a double, as the seconds are printed from the exact quotient.
  double total_ms = 0;
  for (const auto& e : events) total_ms += static_cast<double>(e->fields().delay_ms);
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.1f", total_ms / 1000.0);
  return std::to_string(events.size()) + " events  ·  " + seconds + "s";
}

std::int64_t committed_fast_delay(std::string_view text, const EventRecord& event,
                                  std::int64_t action_delay_ms) {
  if (const auto value = parse_number(text)) {
    const double whole = std::trunc(*value);
    // A number past the range of milliseconds counts as unparsable.
    if (whole < static_cast<double>(std::numeric_limits<std::int64_t>::max()))
      return whole < 0 ? 0 : static_cast<std::int64_t>(whole);
  }
  const std::int64_t own = event.fast_delay_ms();
  return own >= 0 ? own : action_delay_ms;
}

namespace {

bool inside(const EventFields& f, const QRect& rect) {
  return f.x && f.y && rect.contains(*f.x, *f.y);
}

bool is_button(const EventFields& f, bool pressed) {
  return f.kind == EventKind::Click && f.pressed == pressed;
}

}  // namespace

EventList without_run_button_click(const EventList& events, const QRect& button,
                                   bool started_by_click, bool stopped_by_click) {
  std::size_t begin = 0, end = events.size();
  if (stopped_by_click) {
    // The stopping click is the last press; what follows it (its release,
    // the pointer settling) belongs to it.
    for (std::size_t i = end; i-- > 0;) {
      const EventFields& f = events[i]->fields();
      if (is_button(f, true)) {
        if (inside(f, button)) end = i;
        break;
      }
    }
  }
  std::int64_t carried = 0;
  if (started_by_click) {
    // The starting click's release comes before any press of the recording.
    for (std::size_t i = 0; i < end; ++i) {
      const EventFields& f = events[i]->fields();
      if (is_button(f, true)) break;
      if (is_button(f, false) && inside(f, button)) {
        for (std::size_t j = begin; j <= i; ++j) carried += events[j]->fields().delay_ms;
        begin = i + 1;
        break;
      }
    }
  }
  EventList out(events.begin() + static_cast<std::ptrdiff_t>(begin),
                events.begin() + static_cast<std::ptrdiff_t>(std::max(begin, end)));
  if (carried > 0 && !out.empty()) {
    // The first kept event still plays after the time since the start.
    auto json = out.front()->to_json();
    json["delay_ms"] = out.front()->fields().delay_ms + carried;
    auto moved = std::make_shared<EventRecord>(std::move(json));
    if (out.front()->has_fast_delay_ms()) moved->set_fast_delay_ms(out.front()->fast_delay_ms());
    out.front() = std::move(moved);
  }
  return out;
}

}  // namespace corvalt::macro
