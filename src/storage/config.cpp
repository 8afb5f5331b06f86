#include "storage/config.h"

#include "storage/json_read.h"
#include "storage/json_text.h"
#include "theme/colors.h"

namespace corvalt {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Each reader leaves the field at its default unless the member holds a value
// of the field's type: a hand-edited file with one bad value keeps the rest.
void read_text(const json& obj, const char* name, std::string& out) {
  auto it = obj.find(name);
  if (it != obj.end() && it->is_string()) out = it->get<std::string>();
}

void read_int(const json& obj, const char* name, std::int64_t& out) {
  auto it = obj.find(name);
  if (it == obj.end()) return;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) out = static_cast<std::int64_t>(u);
  } else if (it->is_number_integer()) {
    out = it->get<std::int64_t>();
  }
}

void read_bool(const json& obj, const char* name, bool& out) {
  auto it = obj.find(name);
  if (it != obj.end() && it->is_boolean()) out = it->get<bool>();
}

void read_keys(const json& obj, const char* name, std::vector<std::string>& out) {
  auto it = obj.find(name);
  if (it == obj.end() || !it->is_array()) return;
  std::vector<std::string> keys;
  for (const auto& e : *it) {
    if (!e.is_string()) return;
    keys.push_back(e.get<std::string>());
  }
  out = std::move(keys);
}

Config config_from_json(const json& obj) {
  Config c;
  read_text(obj, "theme", c.theme);
  // The accent is parsed as a colour before any widget exists.
  if (auto it = obj.find("accent_color");
      it != obj.end() && it->is_string() && is_color_string(it->get_ref<const std::string&>()))
    c.accent_color = it->get<std::string>();
  read_int(obj, "interval_ms", c.interval_ms);
  read_text(obj, "action_type", c.action_type);
  read_text(obj, "wiggle_shape", c.wiggle_shape);
  read_text(obj, "mouse_button", c.mouse_button);
  read_keys(obj, "key_to_press", c.key_to_press);
  read_keys(obj, "hotkey", c.hotkey);
  read_text(obj, "repeat_mode", c.repeat_mode);
  read_int(obj, "repeat_count", c.repeat_count);
  read_int(obj, "repeat_duration_ms", c.repeat_duration_ms);
  read_int(obj, "interval_ms_click", c.interval_ms_click);
  read_text(obj, "interval_unit_click", c.interval_unit_click);
  read_int(obj, "interval_ms_key", c.interval_ms_key);
  read_text(obj, "interval_unit_key", c.interval_unit_key);
  read_int(obj, "interval_ms_wiggle", c.interval_ms_wiggle);
  read_text(obj, "interval_unit_wiggle", c.interval_unit_wiggle);
  read_int(obj, "interval_ms_macro", c.interval_ms_macro);
  read_text(obj, "interval_unit_macro", c.interval_unit_macro);
  read_int(obj, "move_threshold_px", c.move_threshold_px);
  read_bool(obj, "exact_movements", c.exact_movements);
  read_int(obj, "action_delay_ms", c.action_delay_ms);
  read_text(obj, "action_delay_unit", c.action_delay_unit);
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
  j["theme"] = c.theme;
  j["accent_color"] = c.accent_color;
  j["interval_ms"] = c.interval_ms;
  j["action_type"] = c.action_type;
  j["wiggle_shape"] = c.wiggle_shape;
  j["mouse_button"] = c.mouse_button;
  j["key_to_press"] = c.key_to_press;
  j["hotkey"] = c.hotkey;
  j["repeat_mode"] = c.repeat_mode;
  j["repeat_count"] = c.repeat_count;
  j["repeat_duration_ms"] = c.repeat_duration_ms;
  j["interval_ms_click"] = c.interval_ms_click;
  j["interval_unit_click"] = c.interval_unit_click;
  j["interval_ms_key"] = c.interval_ms_key;
  j["interval_unit_key"] = c.interval_unit_key;
  j["interval_ms_wiggle"] = c.interval_ms_wiggle;
  j["interval_unit_wiggle"] = c.interval_unit_wiggle;
  j["interval_ms_macro"] = c.interval_ms_macro;
  j["interval_unit_macro"] = c.interval_unit_macro;
  j["move_threshold_px"] = c.move_threshold_px;
  j["exact_movements"] = c.exact_movements;
  j["action_delay_ms"] = c.action_delay_ms;
  j["action_delay_unit"] = c.action_delay_unit;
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
