#pragma once

#include <optional>
#include <string_view>

namespace corvalt {

// The kinds the program chooses between. Their words ("click", "sec", ...)
// exist only where settings and macro files are read and written and in the
// texts the user sees; `name` and the `parse_*` functions are that border.

enum class ActionKind { Click, Key, Wiggle, Macro };
enum class RepeatMode { Infinite, Fixed, Timed };
enum class TimeUnit { Ms, Sec, Min };
enum class MouseButton { Left = 1, Middle = 2, Right = 3 };

std::string_view name(ActionKind kind);
std::string_view name(RepeatMode mode);
std::string_view name(TimeUnit unit);
std::string_view name(MouseButton button);

// Nothing for a word outside the choices (a hand-edited file).
std::optional<ActionKind> parse_action_kind(std::string_view word);
std::optional<RepeatMode> parse_repeat_mode(std::string_view word);
std::optional<TimeUnit> parse_time_unit(std::string_view word);
std::optional<MouseButton> parse_mouse_button(std::string_view word);

inline constexpr ActionKind ACTION_KINDS[] = {ActionKind::Click, ActionKind::Key,
                                              ActionKind::Wiggle, ActionKind::Macro};
inline constexpr RepeatMode REPEAT_MODES[] = {RepeatMode::Infinite, RepeatMode::Fixed,
                                              RepeatMode::Timed};
inline constexpr TimeUnit TIME_UNITS[] = {TimeUnit::Ms, TimeUnit::Sec, TimeUnit::Min};
inline constexpr MouseButton MOUSE_BUTTONS[] = {MouseButton::Left, MouseButton::Right,
                                                MouseButton::Middle};

}  // namespace corvalt
