#include "storage/options_summary.h"

#include <cstdio>
#include <vector>

namespace corvalt {

std::string options_summary(const Config& cfg, ActionKind action) {
  std::vector<std::string> parts;
  // One press held until the stop: click type, hold time and the waits'
  // offset have nothing to act on.
  const bool held = (action == ActionKind::Click && cfg.hold_until_stopped_click) ||
                    (action == ActionKind::Key && cfg.hold_until_stopped_key);
  if (action == ActionKind::Click) {
    if (cfg.click_type != ClickType::Single && !held) parts.emplace_back(name(cfg.click_type));
    if (cfg.click_at_point)
      parts.push_back("at " + std::to_string(cfg.click_point_x) + "," +
                      std::to_string(cfg.click_point_y));
    if (cfg.hold_ms > 0 && !held) parts.push_back("hold " + std::to_string(cfg.hold_ms) + " ms");
  }
  if (held) parts.emplace_back("held until stopped");
  if (action != ActionKind::Macro && cfg.random_offset_ms > 0 && !held)
    parts.push_back("\u00b1" + std::to_string(cfg.random_offset_ms) + " ms");
  if (action == ActionKind::Macro && cfg.playback_speed != 1.0) {
    char speed[16];
    std::snprintf(speed, sizeof speed, "%g\u00d7", cfg.playback_speed);
    parts.push_back(std::string("speed ") + speed);
  }
  if (cfg.safety_stop) parts.emplace_back("safety stop");
  if (parts.empty()) return "defaults";
  std::string out = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) out += ", " + parts[i];
  return out;
}

}  // namespace corvalt
