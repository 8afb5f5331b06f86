#pragma once

#include <string>

#include "storage/config.h"

namespace corvalt {

// The options in force for `action`, in a few words, e.g.
// "double, at 100,200, hold 20 ms, ±50 ms, safety stop"; "defaults" when
// none differs from its default. Only the options that apply to the action.
std::string options_summary(const Config& cfg, ActionKind action);
// The same for the settings' action.
inline std::string options_summary(const Config& cfg) {
  return options_summary(cfg, cfg.action_type);
}

}  // namespace corvalt
