#pragma once

#include <optional>
#include <string_view>

namespace corvalt {

// How many presses make one click of a click run.
enum class ClickType { Single = 1, Double = 2, Triple = 3 };

std::string_view name(ClickType type);
// Nothing for a word outside the choices (a hand-edited file).
std::optional<ClickType> parse_click_type(std::string_view word);

inline constexpr ClickType CLICK_TYPES[] = {ClickType::Single, ClickType::Double,
                                            ClickType::Triple};

// The macro playback speeds the user can choose; waits are divided by them.
inline constexpr double PLAYBACK_SPEEDS[] = {0.25, 0.5, 1.0, 2.0, 4.0};
bool is_playback_speed(double speed);

// A user's own pointer move of more than this many pixels stops a run that
// has the safety stop on.
inline constexpr int SAFETY_STOP_PX = 20;

}  // namespace corvalt
