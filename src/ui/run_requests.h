#pragma once

#include <cstdint>
#include <optional>

#include "engine/auto_action.h"
#include "storage/config.h"

namespace corvalt::ui {

// How long a run or a playback repeats, as the repeat card commits it when
// one starts: a count, a time limit or neither.
struct RepeatLimits {
  std::optional<std::int64_t> count;
  std::optional<std::int64_t> duration_ms;
};

// The one place where the settings become what a start asks the runner
// for: the click, key or wiggle run of the chosen action...
RunRequest run_request(const Config& cfg, const RepeatLimits& limits,
                       std::int64_t double_click_interval_ms);
// ...and the playback of the loaded macro.
PlayRequest play_request(const Config& cfg, const RepeatLimits& limits);

}  // namespace corvalt::ui
