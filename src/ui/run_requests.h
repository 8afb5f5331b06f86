#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// Why a run of these settings is not started: a click run of the mouse
// button that is the hotkey would start and stop runs itself.
std::optional<std::string> hotkey_button_refusal(const Config& cfg);

}  // namespace corvalt::ui
