#include "model/kinds.h"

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
std::string_view name(MouseButton button) {
  return word_of<MouseButton>(button, kButtonWords);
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
  return kind_of<MouseButton>(word, kButtonWords);
}

}  // namespace corvalt
