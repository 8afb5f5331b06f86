#include "model/kinds.h"

#include <charconv>
#include <span>
#include <utility>

namespace corvalt {
namespace {

template <typename Kind>
using Words = std::span<const std::pair<Kind, std::string_view>>;

// The words as settings and macro files spell them.
constexpr std::pair<ActionKind, std::string_view> kActionWords[] = {{ActionKind::Click, "click"},
                                                                    {ActionKind::Key, "key"},
                                                                    {ActionKind::Wiggle, "wiggle"},
                                                                    {ActionKind::Macro, "macro"}};
constexpr std::pair<RepeatMode, std::string_view> kRepeatWords[] = {
    {RepeatMode::Infinite, "infinite"}, {RepeatMode::Fixed, "fixed"}, {RepeatMode::Timed, "timed"}};
constexpr std::pair<TimeUnit, std::string_view> kUnitWords[] = {
    {TimeUnit::Ms, "ms"}, {TimeUnit::Sec, "sec"}, {TimeUnit::Min, "min"}};
constexpr std::pair<MouseButton, std::string_view> kButtonWords[] = {
    {MouseButton::Left, "left"}, {MouseButton::Middle, "middle"}, {MouseButton::Right, "right"}};
constexpr std::pair<EventKind, std::string_view> kEventWords[] = {
    {EventKind::Move, "move"},
    {EventKind::Click, "click"},
    {EventKind::Scroll, "scroll"},
    {EventKind::KeyPressed, "key_press"},
    {EventKind::KeyReleased, "key_release"}};
constexpr std::pair<WiggleShape, std::string_view> kShapeWords[] = {
    {WiggleShape::Heart, "heart"},
    {WiggleShape::Circle, "circle"},
    {WiggleShape::Random, "random"}};
constexpr std::string_view kExtraButtonPrefix = "button";

template <typename Kind>
std::string_view word_of(Kind kind, Words<Kind> words) {
  for (const auto& [k, w] : words)
    if (k == kind) return w;
  return words.front().second;  // an enum value outside its list: the first
}

template <typename Kind>
std::optional<Kind> kind_of(std::string_view word, Words<Kind> words) {
  for (const auto& [k, w] : words)
    if (w == word) return k;
  return std::nullopt;
}

}  // namespace

std::string_view name(ActionKind kind) {
  return word_of<ActionKind>(kind, kActionWords);
}
std::string_view name(RepeatMode mode) {
  return word_of<RepeatMode>(mode, kRepeatWords);
}
std::string_view name(TimeUnit unit) {
  return word_of<TimeUnit>(unit, kUnitWords);
}
std::string name(MouseButton button) {
  if (is_main_button(button)) return std::string(word_of<MouseButton>(button, kButtonWords));
  return std::string(kExtraButtonPrefix) + std::to_string(static_cast<unsigned>(button));
}
std::string_view name(WiggleShape shape) {
  return word_of<WiggleShape>(shape, kShapeWords);
}
std::string_view name(EventKind kind) {
  return kind == EventKind::Unknown ? std::string_view() : word_of<EventKind>(kind, kEventWords);
}

std::optional<ActionKind> parse_action_kind(std::string_view word) {
  return kind_of<ActionKind>(word, kActionWords);
}
std::optional<RepeatMode> parse_repeat_mode(std::string_view word) {
  return kind_of<RepeatMode>(word, kRepeatWords);
}
std::optional<TimeUnit> parse_time_unit(std::string_view word) {
  return kind_of<TimeUnit>(word, kUnitWords);
}
std::optional<MouseButton> parse_mouse_button(std::string_view word) {
  if (auto main = kind_of<MouseButton>(word, kButtonWords)) return main;
  if (!word.starts_with(kExtraButtonPrefix)) return std::nullopt;
  const std::string_view digits = word.substr(kExtraButtonPrefix.size());
  // Only the spelling the listener writes: no sign, no leading zero.
  if (digits.empty() || digits[0] == '0') return std::nullopt;
  unsigned number = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || number < 8 || number > 255)
    return std::nullopt;
  return static_cast<MouseButton>(number);
}
std::optional<WiggleShape> parse_wiggle_shape(std::string_view word) {
  return kind_of<WiggleShape>(word, kShapeWords);
}
EventKind parse_event_kind(std::string_view word) {
  return kind_of<EventKind>(word, kEventWords).value_or(EventKind::Unknown);
}

}  // namespace corvalt
