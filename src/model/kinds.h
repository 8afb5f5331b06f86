#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvalt {

// The kinds the program chooses between. Their words ("click", "sec", ...)
// exist only where settings and macro files are read and written and in the
// texts the user sees; `name` and the `parse_*` functions are that border.

enum class ActionKind { Click, Key, Wiggle, Macro };
enum class RepeatMode { Infinite, Fixed, Timed };
enum class TimeUnit { Ms, Sec, Min };
// A mouse button by its X button number: the three main buttons by name,
// others (back, forward, ...) as MouseButton{8} and so on; 4 to 7 are the
// wheel, which moves as scrolls and is never a button here.
enum class MouseButton : unsigned { Left = 1, Middle = 2, Right = 3 };
enum class WiggleShape { Heart, Circle, Random };
// What a macro records; Unknown is any other word a file holds.
enum class EventKind { Move, Click, Scroll, KeyPressed, KeyReleased, Unknown };

// Whether the button is one of the three the settings and the menus offer.
constexpr bool is_main_button(MouseButton b) {
  return b == MouseButton::Left || b == MouseButton::Middle || b == MouseButton::Right;
}

std::string_view name(ActionKind kind);
std::string_view name(RepeatMode mode);
std::string_view name(TimeUnit unit);
std::string name(MouseButton button);   // "left", ..., "button8"
std::string_view name(EventKind kind);  // "" for Unknown
std::string_view name(WiggleShape shape);

// Nothing for a word outside the choices (a hand-edited file).
std::optional<ActionKind> parse_action_kind(std::string_view word);
std::optional<RepeatMode> parse_repeat_mode(std::string_view word);
std::optional<TimeUnit> parse_time_unit(std::string_view word);
// The main buttons' words and "button8" etc. for the numbers 8 to 255, as
// the mouse listener reports them.
std::optional<MouseButton> parse_mouse_button(std::string_view word);
std::optional<WiggleShape> parse_wiggle_shape(std::string_view word);
// Unknown for a word outside the list.
EventKind parse_event_kind(std::string_view word);

inline constexpr ActionKind ACTION_KINDS[] = {ActionKind::Click, ActionKind::Key,
                                              ActionKind::Wiggle, ActionKind::Macro};
inline constexpr RepeatMode REPEAT_MODES[] = {RepeatMode::Infinite, RepeatMode::Fixed,
                                              RepeatMode::Timed};
inline constexpr TimeUnit TIME_UNITS[] = {TimeUnit::Ms, TimeUnit::Sec, TimeUnit::Min};
inline constexpr WiggleShape WIGGLE_SHAPES[] = {WiggleShape::Heart, WiggleShape::Circle,
                                                WiggleShape::Random};
inline constexpr MouseButton MOUSE_BUTTONS[] = {MouseButton::Left, MouseButton::Right,
                                                MouseButton::Middle};

}  // namespace corvalt
