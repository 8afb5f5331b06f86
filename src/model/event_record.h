#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvalt {

// One recorded input event, as the recorder produces it.
struct MacroEvent {
  std::string type;  // "move", "click", "scroll", "key_press", "key_release"
  std::int64_t delay_ms = 0;
  int x = 0;
  int y = 0;
  std::string button;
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
  std::string type;           // "" when missing
  std::int64_t delay_ms = 0;  // 0 when missing
  bool pressed = true;        // true when missing
  std::string button = "left";
  std::optional<int> x;  // absent when missing
  std::optional<int> y;
  int dx = 0;
  int dy = 0;
  std::string key;  // "" when missing
  bool well_typed = true;
};

// An event record: the JSON value it was made from or read as (kept whole, so
// unknown members and member order survive a load and a save), the fields
// playback reads, and `fast_delay_ms`, which the UI thread may change while a
// playback's worker reads it.
class EventRecord {
 public:
  explicit EventRecord(nlohmann::ordered_json value);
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

 private:
  nlohmann::ordered_json value_;
  EventFields fields_;
  std::atomic<std::int64_t> fast_delay_ms_{-1};
  std::atomic<bool> has_fast_delay_{false};
  std::atomic<bool> fast_delay_set_{false};
};

using EventList = std::vector<std::shared_ptr<EventRecord>>;

}  // namespace corvalt
