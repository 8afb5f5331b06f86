#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/key_combo.h"
#include "model/kinds.h"
#include "model/run_options.h"
#include "theme/color_text.h"

namespace corvalt {

// Every persisted choice, with its default, in file order. A kind read from
// a word outside its choices counts as a value of the wrong type.
struct Config {
  std::string theme = "Dark";
  // The accent as the file has it: a colour string (the reader lets nothing
  // else through), kept as written so that a hand-written "#E0AE5F" goes
  // back unchanged. Inside the window the accent is accent().
  std::string accent_color = format_color(DEFAULT_ACCENT);
  std::int64_t interval_ms = 1;
  ActionKind action_type = ActionKind::Click;
  WiggleShape wiggle_shape = WiggleShape::Heart;
  MouseButton mouse_button = MouseButton::Left;
  KeyCombo key_to_press{"space"};
  KeyCombo hotkey{"f6"};
  RepeatMode repeat_mode = RepeatMode::Infinite;
  std::int64_t repeat_count = 10;
  std::int64_t repeat_duration_ms = 30000;
  std::int64_t interval_ms_click = 1;
  TimeUnit interval_unit_click = TimeUnit::Ms;
  std::int64_t interval_ms_key = 1;
  TimeUnit interval_unit_key = TimeUnit::Ms;
  std::int64_t interval_ms_wiggle = 50;
  TimeUnit interval_unit_wiggle = TimeUnit::Ms;
  std::int64_t interval_ms_macro = 1;
  TimeUnit interval_unit_macro = TimeUnit::Ms;
  std::int64_t move_threshold_px = 5;
  bool exact_movements = true;
  std::int64_t action_delay_ms = 100;
  TimeUnit action_delay_unit = TimeUnit::Ms;

  // Options of the options overlay. Each is written to the file only when it
  // differs from its default, so a file with the defaults keeps its old form.
  ClickType click_type = ClickType::Single;
  bool click_at_point = false;
  std::int64_t click_point_x = 0;
  std::int64_t click_point_y = 0;
  std::int64_t hold_ms = 0;
  std::int64_t random_offset_ms = 0;
  bool safety_stop = false;
  double playback_speed = 1.0;
  HotkeyMode hotkey_mode = HotkeyMode::Toggle;
  // Click and key runs: one press at the start, held until the run stops.
  bool hold_until_stopped_click = false;
  bool hold_until_stopped_key = false;

  // A mouse button as the hotkey instead of `hotkey`'s keys. The file keeps
  // it in the "hotkey" member as {"mouse_button": "button8"}, which a reader
  // that knows only key lists rejects instead of taking it for a key name.
  std::optional<MouseButton> hotkey_button;

  // The accent as a colour; the default accent for text that holds none.
  Rgb accent() const { return parse_color(accent_color).value_or(DEFAULT_ACCENT); }
  // A new accent, written as the program writes the colours it computes.
  void set_accent(Rgb color) { accent_color = format_color(color); }

  bool operator==(const Config&) const = default;
};

// The longest hold and random offset, and the farthest a fixed point may lie
// from the origin; larger values in a file fall back to the defaults.
inline constexpr std::int64_t MAX_HOLD_MS = 60000;
inline constexpr std::int64_t MAX_RANDOM_OFFSET_MS = 24LL * 3600 * 1000;
inline constexpr std::int64_t MAX_POINT_COORD = 1000000;

// The remembered interval and unit of an action.
std::int64_t& interval_field(Config& cfg, ActionKind action);
TimeUnit& interval_unit_field(Config& cfg, ActionKind action);

// ~/.corvalt/settings.json and the old ~/.autoclicker/settings.json, formed
// from the home directory the first time they are asked for.
const std::filesystem::path& save_path();
const std::filesystem::path& old_save_path();

// Never throws: a missing or unreadable file gives the defaults; a value of
// the wrong type gives that field's default and keeps the others.
Config load_config();
Config load_config(const std::filesystem::path& save_path, const std::filesystem::path& old_path);
// The record as a JSON object, members in field order.
nlohmann::ordered_json config_to_json(const Config& cfg);
// Parses settings text; anything but a JSON object gives the defaults.
// `report`: one line on standard error for each value that falls back.
Config config_from_text(const std::string& text, bool report = false);

enum class SaveResult {
  written,
  read_only,  // the file has no write permission for its owner: left as it is
};

// Whether the settings file (through links) is one its owner made read-only.
bool is_read_only(const std::filesystem::path& save_path);

// Throws StorageError when the directory or the file cannot be written; the
// previous file is then left as it was.
SaveResult save_config(const Config& cfg);
SaveResult save_config(const Config& cfg, const std::filesystem::path& save_path);

}  // namespace corvalt
