#include "storage/config.h"

#include "storage/json_read.h"
#include "storage/json_text.h"
#include "theme/colors.h"

namespace corvalt {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// The fields in file order. Reading and writing both walk this one list.
template <typename C, typename F>
void for_each_field(C& c, F&& f) {
  f("theme", c.theme);
  f("accent_color", c.accent_color);
  f("interval_ms", c.interval_ms);
  f("action_type", c.action_type);
  f("wiggle_shape", c.wiggle_shape);
  f("mouse_button", c.mouse_button);
  f("key_to_press", c.key_to_press);
  f("hotkey", c.hotkey);
  f("repeat_mode", c.repeat_mode);
  f("repeat_count", c.repeat_count);
  f("repeat_duration_ms", c.repeat_duration_ms);
  f("interval_ms_click", c.interval_ms_click);
  f("interval_unit_click", c.interval_unit_click);
  f("interval_ms_key", c.interval_ms_key);
  f("interval_unit_key", c.interval_unit_key);
  f("interval_ms_wiggle", c.interval_ms_wiggle);
  f("interval_unit_wiggle", c.interval_unit_wiggle);
  f("interval_ms_macro", c.interval_ms_macro);
  f("interval_unit_macro", c.interval_unit_macro);
  f("move_threshold_px", c.move_threshold_px);
  f("exact_movements", c.exact_movements);
  f("action_delay_ms", c.action_delay_ms);
  f("action_delay_unit", c.action_delay_unit);
}

// Each reader leaves the field at its default unless the member holds a value
// of the field's type: a hand-edited file with one bad value keeps the rest.
void read_value(const json& v, std::string& out) {
  if (v.is_string()) out = v.get<std::string>();
}

void read_value(const json& v, std::int64_t& out) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) out = static_cast<std::int64_t>(u);
  } else if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
  }
}

void read_value(const json& v, bool& out) {
  if (v.is_boolean()) out = v.get<bool>();
}

void read_value(const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return;
  std::vector<std::string> keys;
  for (const auto& e : v) {
    if (!e.is_string()) return;
    keys.push_back(e.get<std::string>());
  }
  out = std::move(keys);
}

Config config_from_json(const json& obj) {
  Config c;
  for_each_field(c, [&](const char* name, auto& field) {
    if (auto it = obj.find(name); it != obj.end()) read_value(*it, field);
  });
  // The accent is parsed as a colour before any widget exists.
  if (!is_color_string(c.accent_color)) c.accent_color = Config{}.accent_color;
  return c;
}

bool exists_no_throw(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

std::int64_t* interval_field(Config& cfg, const std::string& action) {
  if (action == "click") return &cfg.interval_ms_click;
  if (action == "key") return &cfg.interval_ms_key;
  if (action == "wiggle") return &cfg.interval_ms_wiggle;
  if (action == "macro") return &cfg.interval_ms_macro;
  return nullptr;
}

std::string* interval_unit_field(Config& cfg, const std::string& action) {
  if (action == "click") return &cfg.interval_unit_click;
  if (action == "key") return &cfg.interval_unit_key;
  if (action == "wiggle") return &cfg.interval_unit_wiggle;
  if (action == "macro") return &cfg.interval_unit_macro;
  return nullptr;
}

const fs::path& _SAVE_PATH() {
  static const fs::path path = home_dir() / ".corvalt" / "settings.json";
  return path;
}

const fs::path& _OLD_SAVE_PATH() {
  static const fs::path path = home_dir() / ".autoclicker" / "settings.json";
  return path;
}

nlohmann::ordered_json config_to_json(const Config& c) {
  json j = json::object();
  for_each_field(c, [&](const char* name, const auto& field) { j[name] = field; });
  return j;
}

Config config_from_text(const std::string& text) {
  try {
    auto value = parse_json(text);
    if (!value || !value->is_object()) return Config{};
    return config_from_json(*value);
  } catch (...) {
    return Config{};
  }
}

Config load_config() {
  return load_config(_SAVE_PATH(), _OLD_SAVE_PATH());
}

Config load_config(const fs::path& save_path, const fs::path& old_path) {
  try {
    // Migration from the old location: copied once, as text; the old file
    // stays. If the copy cannot be written, start from the old text anyway.
    if (!exists_no_throw(save_path) && exists_no_throw(old_path)) {
      auto old_text = read_text_file(old_path);
      if (!old_text) return Config{};
      try {
        write_file_atomically(save_path, *old_text);
      } catch (...) {
        return config_from_text(*old_text);
      }
    }
    auto text = read_text_file(save_path);
    if (!text) return Config{};
    return config_from_text(*text);
  } catch (...) {
    return Config{};
  }
}

void save_config(const Config& cfg) {
  save_config(cfg, _SAVE_PATH());
}

void save_config(const Config& cfg, const fs::path& save_path) {
  // Through a temporary file and a rename: a crash or a full disk mid-write
  // leaves the previous settings whole instead of an empty or cut-off file.
  write_file_atomically(save_path, to_json_text(config_to_json(cfg)));
}

}  // namespace corvalt
