#include "model/run_options.h"

#include <utility>

namespace corvalt {
namespace {

constexpr std::pair<ClickType, std::string_view> kClickWords[] = {
    {ClickType::Single, "single"}, {ClickType::Double, "double"}, {ClickType::Triple, "triple"}};

constexpr std::pair<HotkeyMode, std::string_view> kHotkeyModeWords[] = {
    {HotkeyMode::Toggle, "toggle"}, {HotkeyMode::Hold, "hold"}};

}  // namespace

std::string_view name(HotkeyMode mode) {
  for (const auto& [m, w] : kHotkeyModeWords)
    if (m == mode) return w;
  return kHotkeyModeWords[0].second;
}

std::optional<HotkeyMode> parse_hotkey_mode(std::string_view word) {
  for (const auto& [m, w] : kHotkeyModeWords)
    if (w == word) return m;
  return std::nullopt;
}

std::string_view name(ClickType type) {
  for (const auto& [t, w] : kClickWords)
    if (t == type) return w;
  return kClickWords[0].second;
}

std::optional<ClickType> parse_click_type(std::string_view word) {
  for (const auto& [t, w] : kClickWords)
    if (w == word) return t;
  return std::nullopt;
}

bool is_playback_speed(double speed) {
  for (double s : PLAYBACK_SPEEDS)
    if (s == speed) return true;
  return false;
}

}  // namespace corvalt
