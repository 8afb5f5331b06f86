#pragma once

#include <optional>
#include <string_view>

#include "model/kinds.h"

namespace corvalt {

// How many presses make one click of a click run.
enum class ClickType { Single = 1, Double = 2, Triple = 3 };

std::string_view name(ClickType type);
// Nothing for a word outside the choices (a hand-edited file).
std::optional<ClickType> parse_click_type(std::string_view word);

inline constexpr ClickType CLICK_TYPES[] = {ClickType::Single, ClickType::Double,
                                            ClickType::Triple};

// What the hotkey does: each press starts or stops a run (Toggle), or a
// run lasts while the hotkey is held down (Hold).
enum class HotkeyMode { Toggle, Hold };

std::string_view name(HotkeyMode mode);
// Nothing for a word outside the choices (a hand-edited file).
std::optional<HotkeyMode> parse_hotkey_mode(std::string_view word);

inline constexpr HotkeyMode HOTKEY_MODES[] = {HotkeyMode::Toggle, HotkeyMode::Hold};

// A mouse button that may be the hotkey: the middle button and the extra
// ones (back, forward and beyond); never the left or the right button, which
// the user needs for everything else, nor the wheel.
constexpr bool can_be_hotkey(MouseButton b) {
  const auto n = static_cast<unsigned>(b);
  return b == MouseButton::Middle || (n >= 8 && n <= 255);
}

// The macro playback speeds the user can choose; waits are divided by them.
inline constexpr double PLAYBACK_SPEEDS[] = {0.25, 0.5, 1.0, 2.0, 4.0};
bool is_playback_speed(double speed);

// A user's own pointer move of more than this many pixels stops a run that
// has the safety stop on.
inline constexpr int SAFETY_STOP_PX = 20;

}  // namespace corvalt
