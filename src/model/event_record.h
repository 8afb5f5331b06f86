#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/kinds.h"

namespace corvalt {

// One recorded input event, as the recorder produces it.
struct MacroEvent {
  EventKind kind = EventKind::Move;
  std::int64_t delay_ms = 0;
  int x = 0;
  int y = 0;
  std::optional<MouseButton> button;  // a click's; none is written as ""
  bool pressed = false;
  std::string key;
  int dx = 0;
  int dy = 0;
};

// The fields that playback reads, parsed once from the record's JSON value.
// A field that is missing takes its playback default; a field present with a
// type the recorder never writes makes `well_typed` false (playback then
// skips the event's action). Numbers with a fraction are truncated toward
// zero; numbers too large for the field count as the wrong type.
struct EventFields {
  bool is_object = false;
  EventKind kind = EventKind::Unknown;
  std::string unknown_kind;   // the word of an Unknown kind; "" also when missing
  std::int64_t delay_ms = 0;  // 0 when missing
  bool pressed = true;        // true when missing
  // Left when missing; none for a word the program does not know (playback
  // then presses the left button), which `unknown_button` keeps.
  std::optional<MouseButton> button = MouseButton::Left;
  std::string unknown_button;
  std::optional<int> x;  // absent when missing
  std::optional<int> y;
  int dx = 0;
  int dy = 0;
  std::string key;  // "" when missing
  bool well_typed = true;
};

// The kind's and the button's words as the record holds them.
std::string_view kind_word(const EventFields& f);
std::string button_word(const EventFields& f);

// One member of an event object as far as the fields need it: a container
// only counts as the wrong type. `str` views the text or the JSON value it
// came from; `unread` is a number the reader of the text leaves to the JSON
// parser.
struct EventMember {
  enum class Kind { string, integer, unsigned_integer, floating, boolean, null, container, unread };
  Kind kind = Kind::null;
  std::string_view str;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  bool b = false;
};

// An event object read member by member, in order: its fields, and its
// per-action delay (-1 when present but not a whole number).
struct EventReading {
  EventFields fields;
  bool has_fast_delay = false;
  std::int64_t fast_delay_ms = -1;
  unsigned seen = 0;  // the members the fields read so far, as bits

  // Takes one member; false for one the fields read that came before (the
  // JSON parser, which keeps the last, then reads the object instead).
  bool take(std::string_view name, const EventMember& value);
};

// The reading of a parsed JSON value; anything but an object is not well
// typed.
EventReading read_event_value(const nlohmann::ordered_json& value);

// An event record: the fields playback reads, `fast_delay_ms` (which the UI
// thread may change while a playback's worker reads it), and what it takes to
// write the record back exactly as it was made or read, unknown members and
// member order included. A record in the recorder's own layout is rebuilt
// from its fields when written; any other keeps its JSON text or value, so a
// long recording costs little memory.
class EventRecord {
  struct Blank {};

 public:
  explicit EventRecord(nlohmann::ordered_json value);
  // For the factories below (the tag is private).
  explicit EventRecord(Blank) {}
  // From the record's JSON text as it stands as an element of a macro file's
  // "events", and the reading of that text (storage/event_text.h reads it).
  static std::shared_ptr<EventRecord> from_text(std::string_view text, const EventReading& reading);
  static std::shared_ptr<EventRecord> from_event(const MacroEvent& event);

  const EventFields& fields() const { return fields_; }

  // The per-action delay for fast playback; -1 (follow the action delay)
  // when the record has none or it is not a whole number.
  std::int64_t fast_delay_ms() const { return fast_delay_ms_.load(std::memory_order_relaxed); }
  bool has_fast_delay_ms() const { return has_fast_delay_.load(std::memory_order_relaxed); }
  // Sets the member; a record that lacked it gets it appended after the
  // others when written.
  void set_fast_delay_ms(std::int64_t value);

  // The record as JSON: the original value, with "fast_delay_ms" replaced or
  // appended when it was set.
  nlohmann::ordered_json to_json() const;

  // For a record in the recorder's layout (model/recorded_layout.h), appends
  // the text that writing to_json() as an element of a macro file's events
  // gives, and returns true; returns false and appends nothing for any other
  // record.
  bool append_recorder_text(std::string& out) const;

 private:
  EventFields fields_;
  // At most one of these: neither for a record in the recorder's layout.
  std::string text_;
  std::unique_ptr<const nlohmann::ordered_json> value_;
  std::atomic<std::int64_t> fast_delay_ms_{-1};
  std::atomic<bool> has_fast_delay_{false};
  std::atomic<bool> fast_delay_set_{false};
};

using EventList = std::vector<std::shared_ptr<EventRecord>>;

}  // namespace corvalt
