#include "storage/config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iostream>
#include <optional>
#include <type_traits>
#include <utility>

#include "storage/json_read.h"
#include "storage/json_text.h"
#include "storage/private_files.h"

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

// The options, written after the fields above and only when they differ
// from their defaults; `valid` says whether a value read from a file holds.
template <typename C, typename F>
void for_each_option(C& c, F&& f) {
  auto in = [](std::int64_t lo, std::int64_t hi) {
    return [lo, hi](std::int64_t v) { return v >= lo && v <= hi; };
  };
  auto any = [](const auto&) { return true; };
  f("click_type", c.click_type, any);
  f("click_at_point", c.click_at_point, any);
  f("click_point_x", c.click_point_x, in(-MAX_POINT_COORD, MAX_POINT_COORD));
  f("click_point_y", c.click_point_y, in(-MAX_POINT_COORD, MAX_POINT_COORD));
  f("hold_ms", c.hold_ms, in(0, MAX_HOLD_MS));
  f("random_offset_ms", c.random_offset_ms, in(0, MAX_RANDOM_OFFSET_MS));
  f("safety_stop", c.safety_stop, any);
  f("playback_speed", c.playback_speed, [](double v) { return is_playback_speed(v); });
  f("hotkey_mode", c.hotkey_mode, any);
  f("hold_until_stopped_click", c.hold_until_stopped_click, any);
  f("hold_until_stopped_key", c.hold_until_stopped_key, any);
}

// The value of a kind, a key combination, a number or a truth value as the
// file holds it.
template <typename T>
json to_member(const T& field) {
  if constexpr (std::is_enum_v<T>)
    return std::string(name(field));
  else if constexpr (std::is_same_v<T, KeyCombo>)
    return field.names();
  else
    return field;
}

// Why a member's value cannot be taken for its field, or nothing when it can.
// Each reader leaves the field at its default unless the member holds a value
// of the field's type: a hand-edited file with one bad value keeps the rest.
using Rejection = std::optional<std::string>;

Rejection read_value(const json& v, std::string& out) {
  if (!v.is_string()) return "is not text";
  out = v.get<std::string>();
  return std::nullopt;
}

Rejection read_value(const json& v, std::int64_t& out) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return "is out of range";
    out = static_cast<std::int64_t>(u);
  } else if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
  } else if (v.is_number_float()) {
    // 1e3 and 1000.0 are the whole number 1000, as a hand editor means them.
    const double d = v.get<double>();
    if (!std::isfinite(d) || d != std::trunc(d)) return "is not a whole number";
    // 2^63 itself is the first double out of range.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return "is out of range";
    out = static_cast<std::int64_t>(d);
  } else {
    return "is not a number";
  }
  return std::nullopt;
}

template <typename Kind>
Rejection read_kind(const json& v, Kind& out, std::optional<Kind> (*parse)(std::string_view)) {
  if (!v.is_string()) return "is not text";
  auto kind = parse(v.get_ref<const std::string&>());
  if (!kind) return "is not one of its choices";
  out = *kind;
  return std::nullopt;
}
Rejection read_value(const json& v, ActionKind& out) {
  return read_kind(v, out, parse_action_kind);
}
Rejection read_value(const json& v, RepeatMode& out) {
  return read_kind(v, out, parse_repeat_mode);
}
Rejection read_value(const json& v, TimeUnit& out) {
  return read_kind(v, out, parse_time_unit);
}
Rejection read_value(const json& v, MouseButton& out) {
  // The settings offer the three main buttons only.
  MouseButton button = out;
  if (auto rejected = read_kind(v, button, parse_mouse_button)) return rejected;
  if (!is_main_button(button)) return "is not one of its choices";
  out = button;
  return std::nullopt;
}

Rejection read_value(const json& v, WiggleShape& out) {
  if (!v.is_string()) return "is not text";
  // Any word but the two drawn shapes is the random walk.
  out = parse_wiggle_shape(v.get_ref<const std::string&>()).value_or(WiggleShape::Random);
  return std::nullopt;
}

Rejection read_value(const json& v, ClickType& out) {
  return read_kind(v, out, parse_click_type);
}

Rejection read_value(const json& v, HotkeyMode& out) {
  return read_kind(v, out, parse_hotkey_mode);
}

Rejection read_value(const json& v, double& out) {
  if (!v.is_number()) return "is not a number";
  out = v.get<double>();
  return std::nullopt;
}

Rejection read_value(const json& v, bool& out) {
  if (!v.is_boolean()) return "is not true or false";
  out = v.get<bool>();
  return std::nullopt;
}

// A key combination has at least one key: an empty one could never be
// pressed, nor the hotkey ever match.
Rejection read_value(const json& v, KeyCombo& out) {
  if (!v.is_array()) return "is not a list of key names";
  if (v.empty()) return "is an empty list of keys";
  std::vector<std::string> keys;
  for (const auto& e : v) {
    if (!e.is_string()) return "is not a list of key names";
    keys.push_back(e.get<std::string>());
  }
  out = KeyCombo(std::move(keys));
  return std::nullopt;
}

constexpr const char* kHotkeyButtonMember = "mouse_button";

// The "hotkey" member's mouse-button form: the button, or why it is not one.
// Nothing at all when the member is not in that form.
std::optional<Rejection> read_hotkey_button(const json& v, std::optional<MouseButton>& out) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(kHotkeyButtonMember);
  if (it == v.end() || !it->is_string()) return Rejection("is not a list of key names");
  auto button = parse_mouse_button(it->get_ref<const std::string&>());
  if (!button || !can_be_hotkey(*button)) return Rejection("is not a mouse button a hotkey can be");
  out = *button;
  return Rejection();
}

// Every option of `c` as a member, in order.
json options_json(const Config& c) {
  json j = json::object();
  for_each_option(c, [&](const char* key, const auto& field, auto) { j[key] = to_member(field); });
  return j;
}

// `report`: one line on standard error for each value that falls back.
Config config_from_json(const json& obj, bool report) {
  Config c;
  auto say = [&](const char* name, const std::string& why) {
    if (report)
      std::cerr << "Corvalt: the setting \"" << name << "\" " << why << "; its default is used\n";
  };
  for_each_field(c, [&](const char* name, auto& field) {
    auto it = obj.find(name);
    if (it == obj.end()) return;
    if constexpr (std::is_same_v<std::decay_t<decltype(field)>, KeyCombo>) {
      if (&field == &c.hotkey) {
        if (auto button = read_hotkey_button(*it, c.hotkey_button)) {
          if (*button) say(name, **button);
          return;
        }
      }
    }
    if (auto why = read_value(*it, field)) say(name, *why);
  });
  for_each_option(c, [&](const char* name, auto& field, auto valid) {
    auto it = obj.find(name);
    if (it == obj.end()) return;
    auto value = field;
    if (auto why = read_value(*it, value))
      say(name, *why);
    else if (!valid(value))
      say(name, "is out of range");
    else
      field = value;
  });
  // The accent is parsed as a colour before any widget exists.
  if (!is_color_string(c.accent_color)) {
    say("accent_color", "is not a colour such as #e0ae5f");
    c.accent_color = Config{}.accent_color;
  }
  return c;
}

bool exists_no_throw(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Whether a settings file was moved aside as "settings.json.broken*".
bool has_broken_copy(const fs::path& save_path) {
  const std::string prefix = save_path.filename().string() + ".broken";
  std::error_code ec;
  for (fs::directory_iterator it(save_path.parent_path().empty() ? "." : save_path.parent_path(),
                                 ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

// Settings text that gives no record: why, or nothing when it gives one.
std::optional<std::string> unusable(const std::string& text) {
  auto value = parse_json(text);
  if (!value) return "is not valid JSON";
  if (!value->is_object()) return "does not hold a JSON object";
  return std::nullopt;
}

// A free name beside `path` for a settings file that could not be used:
// "settings.json.broken", else "settings.json.broken.1", ".2", ...
std::optional<fs::path> broken_name(const fs::path& path) {
  for (int n = 0; n < 1000; ++n) {
    fs::path candidate = path;
    candidate += n == 0 ? ".broken" : ".broken." + std::to_string(n);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
  }
  return std::nullopt;
}

// Keeps a settings file that exists but cannot be used out of the way of the
// defaults that the next save writes: a hand edit with one typo is then a
// rename away instead of lost. A plain file is renamed; behind a link, the
// text is copied and the link stays for the save to write through. One line
// on standard error says where it went.
void move_aside(const fs::path& path, const std::optional<std::string>& text,
                const std::string& why) {
  const auto dest = broken_name(path);
  std::string outcome;
  struct stat st {};
  if (!dest) {
    outcome = "no free name to keep it under";
  } else if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!text) {
      outcome = "it is left as it is";
    } else {
      try {
        write_file_atomically(*dest, *text);
        outcome = "a copy is kept as " + dest->string();
      } catch (const std::exception& e) {
        outcome = std::string("no copy could be kept: ") + e.what();
      }
    }
  } else {
    std::error_code ec;
    fs::rename(path, *dest, ec);
    outcome = ec ? "it could not be moved aside: " + ec.message() : "moved to " + dest->string();
  }
  std::cerr << "Corvalt: the settings file " << path.string() << " " << why
            << "; starting with the default settings, " << outcome << "\n";
}

// Sweeps the temporary files of writes that never finished from the
// directories the program writes into.
void remove_stale_temp_files_near(const fs::path& save_path) {
  std::vector<fs::path> dirs{save_path.parent_path(), save_path.parent_path() / "macros"};
  try {
    dirs.push_back(write_target(save_path).parent_path());
  } catch (...) {
  }
  std::sort(dirs.begin(), dirs.end());
  dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
  for (const auto& d : dirs) remove_stale_temp_files(d.empty() ? fs::path(".") : d);
}

}  // namespace

namespace {

// The remembered interval and unit of each action, in one place.
std::pair<std::int64_t*, TimeUnit*> remembered(Config& cfg, ActionKind action) {
  switch (action) {
    case ActionKind::Key:
      return {&cfg.interval_ms_key, &cfg.interval_unit_key};
    case ActionKind::Wiggle:
      return {&cfg.interval_ms_wiggle, &cfg.interval_unit_wiggle};
    case ActionKind::Macro:
      return {&cfg.interval_ms_macro, &cfg.interval_unit_macro};
    case ActionKind::Click:
      break;
  }
  return {&cfg.interval_ms_click, &cfg.interval_unit_click};
}

}  // namespace

std::int64_t& interval_field(Config& cfg, ActionKind action) {
  return *remembered(cfg, action).first;
}

TimeUnit& interval_unit_field(Config& cfg, ActionKind action) {
  return *remembered(cfg, action).second;
}

const fs::path& save_path() {
  static const fs::path path = home_dir() / ".corvalt" / "settings.json";
  return path;
}

const fs::path& old_save_path() {
  static const fs::path path = home_dir() / ".autoclicker" / "settings.json";
  return path;
}

nlohmann::ordered_json config_to_json(const Config& c) {
  json j = json::object();
  for_each_field(c, [&](const char* key, const auto& field) { j[key] = to_member(field); });
  if (c.hotkey_button) j["hotkey"] = json{{kHotkeyButtonMember, name(*c.hotkey_button)}};
  static const json defaults = options_json(Config{});
  const json options = options_json(c);
  for (const auto& [key, value] : options.items())
    if (value != defaults.at(key)) j[key] = value;
  return j;
}

Config config_from_text(const std::string& text, bool report) {
  try {
    auto value = parse_json(text);
    if (!value || !value->is_object()) return Config{};
    return config_from_json(*value, report);
  } catch (...) {
    return Config{};
  }
}

Config load_config() {
  return load_config(save_path(), old_save_path());
}

Config load_config(const fs::path& save_path, const fs::path& old_path) {
  remove_stale_temp_files_near(save_path);
  const fs::path dir = save_path.parent_path();
  const auto tightened = tighten_private_directories({dir, dir / "macros"});
  if (!tightened.empty()) {
    std::cerr << "Corvalt: other users could open";
    for (std::size_t i = 0; i < tightened.size(); ++i)
      std::cerr << (i == 0 ? " " : " and ") << tightened[i].string();
    std::cerr << "; now only you can (mode 0700)\n";
  }
  try {
    // Migration from the old location: copied once, as text; the old file
    // stays. A settings file moved aside as unusable counts as one: the
    // user's settings are in it, not in the old file. If the copy cannot be
    // written, start from the old text anyway.
    if (!exists_no_throw(save_path) && !has_broken_copy(save_path) && exists_no_throw(old_path)) {
      auto old_text = read_text_file(old_path);
      if (!old_text) return Config{};
      try {
        write_file_atomically(save_path, *old_text);
      } catch (...) {
        return config_from_text(*old_text, true);
      }
    }
    std::error_code ec;
    const bool regular = fs::is_regular_file(save_path, ec);  // through links
    auto text = read_text_file(save_path);
    if (!text) {
      // Missing, a directory or a device: nothing of the user's to keep. A
      // link that leads nowhere readable (a loop) is said, as an unreadable
      // file is.
      struct stat st {};
      if (regular) {
        move_aside(save_path, std::nullopt, "cannot be read");
      } else if (::lstat(save_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
                 ::stat(save_path.c_str(), &st) != 0 && errno != ENOENT) {
        std::cerr << "Corvalt: the settings file " << save_path.string() << " cannot be read: "
                  << std::error_code(errno, std::generic_category()).message()
                  << "; starting with the default settings\n";
      }
      return Config{};
    }
    if (auto why = unusable(*text)) {
      move_aside(save_path, text, *why);
      return Config{};
    }
    return config_from_text(*text, true);
  } catch (...) {
    return Config{};
  }
}

bool is_read_only(const fs::path& save_path) {
  struct stat st {};
  return ::stat(write_target(save_path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & S_IWUSR) == 0;
}

SaveResult save_config(const Config& cfg) {
  return save_config(cfg, save_path());
}

SaveResult save_config(const Config& cfg, const fs::path& save_path) {
  // A file its owner made read-only is a request to keep it as it is.
  if (is_read_only(save_path)) return SaveResult::read_only;
  // Through a temporary file and a rename: a crash or a full disk mid-write
  // leaves the previous settings whole instead of an empty or cut-off file.
  write_file_atomically(save_path, to_json_text(config_to_json(cfg)));
  return SaveResult::written;
}

}  // namespace corvalt
