#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/event_record.h"

namespace corvalt {

// The layout in which the program writes a recorded event as an element of a
// macro file's "events": the nine members the recorder fills, in their order,
// then "fast_delay_ms" when the event has one, two spaces a level, nested at
// the events' depth. The writer and the fast check of that layout live here
// together, so that they cannot drift apart.

// Whether a string can stand in the layout as it is: printable ASCII that
// needs no escape.
bool is_plain_ascii(std::string_view s);

// Whether the fields can be written in the layout: an object that has every
// member the recorder writes, of its type, with plain ASCII strings.
bool fits_recorded_layout(const EventFields& f);

// Appends the event in the layout; `f` must fit it.
void append_recorded_event(std::string& out, const EventFields& f,
                           std::optional<std::int64_t> fast_delay_ms);

// The length of the event that starts at t[i] when it stands exactly in the
// layout (plain ASCII strings, whole numbers of at most 19 digits), with its
// delay; 0 for anything else. Text of that layout is valid JSON by
// construction, so a reader need not check it character by character.
std::size_t recorded_event_length(std::string_view t, std::size_t i, std::int64_t& delay);

}  // namespace corvalt
