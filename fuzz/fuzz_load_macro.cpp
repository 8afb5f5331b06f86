// Any macro file text either is left out or gives a macro without crashing;
// a macro that loads, written in the JSON text form, reads back as itself and
// writes the same bytes again; the file text written without building the
// value is those bytes too, the checker agrees with the parser, and the
// listing's one-pass summary agrees with the loaded macro.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "storage/json_read.h"
#include "storage/json_text.h"
#include "storage/macro_library.h"

using corvalt::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = corvalt::fuzz::as_text(data, size);
  check(corvalt::is_valid_json(text) == corvalt::parse_json(text).has_value());
  const auto macro = corvalt::macro_from_text(text, "fuzz");
  const auto summary = corvalt::summarize_macro_text(text, "fuzz");
  check(summary.has_value() == macro.has_value());
  if (!macro) return 0;
  // The parser is the judge of what loads: the loader and the listing share
  // a shortcut for the layout the program writes.
  const auto parsed = corvalt::parse_json(text);
  check(parsed.has_value());
  if (const auto events = parsed->find("events"); events != parsed->end()) {
    check(events->size() == macro->events.size());
    for (std::size_t i = 0; i < macro->events.size(); ++i)
      check(macro->events[i]->to_json() == (*events)[i]);
  } else {
    check(macro->events.empty());
  }
  const auto expected = corvalt::summarize(*macro);
  check(summary->name == expected.name);
  check(summary->move_threshold == expected.move_threshold);
  check(summary->exact == expected.exact);
  check(summary->event_count == expected.event_count);
  check(summary->total_delay_ms == expected.total_delay_ms);

  const auto value = corvalt::macro_to_json(*macro);
  const std::string written = corvalt::to_json_text(value);
  corvalt::fuzz::check_plain_ascii(written);
  check(corvalt::macro_text(*macro) == written);

  const auto back = corvalt::macro_from_text(written, "other");
  check(back.has_value());
  // The written text goes through the listing's shortcut for that layout.
  const auto written_summary = corvalt::summarize_macro_text(written, "other");
  check(written_summary.has_value());
  check(written_summary->event_count == expected.event_count);
  check(written_summary->total_delay_ms == expected.total_delay_ms);
  check(back->name == macro->name);
  check(back->move_threshold == macro->move_threshold);
  check(back->exact == macro->exact);
  check(back->events.size() == macro->events.size());
  for (std::size_t i = 0; i < back->events.size(); ++i)
    check(back->events[i]->to_json() == macro->events[i]->to_json());
  check(corvalt::macro_to_json(*back) == value);
  check(corvalt::to_json_text(corvalt::macro_to_json(*back)) == written);
  return 0;
}
