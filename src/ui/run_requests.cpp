#include "ui/run_requests.h"

#include "input/hotkey_listener.h"

namespace corvalt::ui {

RunRequest run_request(const Config& cfg, const RepeatLimits& limits,
                       std::int64_t double_click_interval_ms) {
  RunRequest request;
  request.action = cfg.action_type;
  request.mouse_button = cfg.mouse_button;
  request.key_combo = cfg.key_to_press;
  request.interval_ms = cfg.interval_ms;
  request.count = limits.count;
  request.duration_ms = limits.duration_ms;
  request.wiggle_shape = cfg.wiggle_shape;
  request.click_type = cfg.click_type;
  request.double_click_interval_ms = double_click_interval_ms;
  request.hold_ms = cfg.hold_ms;
  if (cfg.click_at_point)
    request.fixed_point =
        Point{static_cast<int>(cfg.click_point_x), static_cast<int>(cfg.click_point_y)};
  request.random_offset_ms = cfg.random_offset_ms;
  request.safety_stop = cfg.safety_stop;
  request.hold_until_stopped =
      (request.action == ActionKind::Click && cfg.hold_until_stopped_click) ||
      (request.action == ActionKind::Key && cfg.hold_until_stopped_key);
  return request;
}

PlayRequest play_request(const Config& cfg, const RepeatLimits& limits) {
  return PlayRequest{.interval_ms = cfg.interval_ms,
                     .count = limits.count,
                     .duration_ms = limits.duration_ms,
                     .exact = cfg.exact_movements,
                     .action_delay_ms = cfg.action_delay_ms,
                     .speed = cfg.playback_speed,
                     .safety_stop = cfg.safety_stop};
}

std::optional<std::string> hotkey_button_refusal(const Config& cfg) {
  if (cfg.action_type != ActionKind::Click || cfg.hotkey_button != cfg.mouse_button) return {};
  return "Not started: " + format_hotkey_button(cfg.mouse_button) +
         " is the hotkey, so clicking it would start and stop runs. Choose another mouse "
         "button to click, or another hotkey.";
}

}  // namespace corvalt::ui
