#pragma once

#include <memory>
#include <string_view>

#include "model/event_record.h"

namespace corvalt {

// An event object's JSON text, which must be valid JSON (as checked by
// whoever read it), as its reading: an object of plain members straight
// from the text, anything else through the JSON parser.
EventReading read_event_text(std::string_view text);
// The fields of that text, without keeping the record.
EventFields event_fields_of_text(std::string_view text);
// The record of that text, as it stands as an element of a macro file's
// "events".
std::shared_ptr<EventRecord> event_record_of_text(std::string_view text);

}  // namespace corvalt
