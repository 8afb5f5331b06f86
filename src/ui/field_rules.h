#pragma once

// The rules of the window's five numeric fields (interval, repeat count,
// duration, movement threshold, action delay): display units, number syntax,
// display formats and what a commit, an arrow step or a unit change does to a
// field's text and its setting. Pure functions; the window applies them.
//
// Durations are whole milliseconds in std::int64_t. A value whose stored
// milliseconds would not fit that width counts as unparsable text, as do
// non-finite numbers, so every operation completes and yields a text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/kinds.h"

namespace corvalt {

// Milliseconds per display unit and display units per arrow press: "ms" 1,
// "sec" 1000, "min" 60000, one unit a press. The duration has no "ms": it
// counts as "sec" there.
std::int64_t unit_factor(TimeUnit unit);
std::int64_t unit_step(TimeUnit unit);
std::int64_t duration_factor(TimeUnit unit);
std::int64_t duration_step(TimeUnit unit);

// A decimal number: optional sign, digits with an optional point and
// fraction (".5" and "5." included), optional exponent, white space around.
// Nothing for other text, for non-finite values and for values beyond the
// range of double.
std::optional<double> parse_number(std::string_view text);
// Optional sign and decimal digits, white space around; nothing outside the
// range of std::int64_t.
std::optional<std::int64_t> parse_integer(std::string_view text);

// Unit format of the interval and the action delay: in "ms" the integer part,
// otherwise two decimals (correctly rounded, exact ties to even) without
// trailing zeros and point.
std::string format_interval(double value, TimeUnit unit);
std::string format_action_delay(double value, TimeUnit unit);
// Duration format: always the two-decimal form.
std::string format_duration(double value);

// Conversions. The display value is the setting divided by the unit's factor;
// milliseconds are value × factor rounded to nearest, ties to even, and at
// least the field's minimum (nothing when they would not fit std::int64_t).
double ms_to_display(std::int64_t ms, TimeUnit unit);
std::optional<std::int64_t> display_to_ms(double value, TimeUnit unit);  // at least 1
double ms_to_duration_display(std::int64_t ms, TimeUnit unit);
std::optional<std::int64_t> duration_display_to_ms(double value, TimeUnit unit);  // >= 1000
double ad_ms_to_display(std::int64_t ms, TimeUnit unit);
std::optional<std::int64_t> ad_display_to_ms(double value, TimeUnit unit);  // >= 0

// What an operation leaves: the new setting and the field's new text.
struct FieldUpdate {
  std::int64_t value = 0;
  std::string text;
  bool operator==(const FieldUpdate&) const = default;
};
// The action delay's unit change also stores the new unit.
struct AdUnitUpdate {
  std::int64_t ms = 0;
  std::string text;
  TimeUnit unit = TimeUnit::Ms;
  bool operator==(const AdUnitUpdate&) const = default;
};

// Interval: at least one display unit; unparsable text falls back to the
// current setting (1.0 on a unit change). The unit change keeps the typed
// number, re-read in the new unit, and shows that number.
FieldUpdate interval_commit(std::string_view text, std::int64_t current_ms, TimeUnit unit);
FieldUpdate interval_step(std::string_view text, std::int64_t current_ms, TimeUnit unit,
                          int direction);
FieldUpdate interval_unit_change(std::string_view text, std::int64_t current_ms, TimeUnit new_unit);

// Repeat count: an integer, at least 1. An unparsable commit keeps the
// current count; an unparsable step starts over at 1.
FieldUpdate count_commit(std::string_view text, std::int64_t current);
FieldUpdate count_step(std::string_view text, std::int64_t current, int direction);

// Duration: at least one display unit and 1000 ms.
FieldUpdate duration_commit(std::string_view text, std::int64_t current_ms, TimeUnit unit);
FieldUpdate duration_step(std::string_view text, std::int64_t current_ms, TimeUnit unit,
                          int direction);
FieldUpdate duration_unit_change(std::string_view text, std::int64_t current_ms, TimeUnit new_unit);

// Movement threshold: a number truncated to an integer, then 1 to 200.
// Unparsable text keeps the current setting, on commit and on step.
FieldUpdate threshold_commit(std::string_view text, std::int64_t current);
FieldUpdate threshold_step(std::string_view text, std::int64_t current, int direction);

// Action delay: at least 0; unparsable text falls back to the current
// setting (0.0 on a unit change, which also stores the unit).
FieldUpdate ad_commit(std::string_view text, std::int64_t current_ms, TimeUnit unit);
FieldUpdate ad_step(std::string_view text, std::int64_t current_ms, TimeUnit unit, int direction);
AdUnitUpdate ad_unit_change(std::string_view text, std::int64_t current_ms, TimeUnit new_unit);

}  // namespace corvalt
