#include "ui/field_rules.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace corvalt {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// 2^63: the first double that no longer fits std::int64_t.
constexpr double kInt64Limit = 9223372036854775808.0;

// value × factor rounded to nearest (ties to even, the default rounding
// mode), at least `min_ms`; nothing when it does not fit.
std::optional<std::int64_t> to_ms(double value, std::int64_t factor, std::int64_t min_ms) {
  const double r = std::nearbyint(value * static_cast<double>(factor));
  if (!std::isfinite(r) || r >= kInt64Limit || r < -kInt64Limit) return std::nullopt;
  const auto ms = static_cast<std::int64_t>(r);
  return ms < min_ms ? min_ms : ms;
}

double at_least(double v, double lo) {
  return v < lo ? lo : v;
}

std::string fixed(double value, int decimals) {
  if (value == 0) value = 0.0;  // no "-0"
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc{}) return "0";  // beyond any value a field can hold
  return std::string(buf, res.ptr);
}

std::string two_decimals(double value) {
  std::string s = fixed(value, 2);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The shared shape of the three fields with units.
struct UnitRule {
  std::int64_t factor;
  std::int64_t step;
  double min_display;  // lower limit of the display value
  double min_step;     // lower limit after an arrow step
  std::int64_t min_ms;
  std::string (*format)(double value, TimeUnit unit);
  TimeUnit unit;

  std::optional<FieldUpdate> attempt(double v, double lo) const {
    auto ms = to_ms(at_least(v, lo), factor, min_ms);
    if (!ms) return std::nullopt;
    return FieldUpdate{*ms, format(static_cast<double>(*ms) / factor, unit)};
  }
  FieldUpdate keep(std::int64_t current) const {
    return FieldUpdate{current, format(static_cast<double>(current) / factor, unit)};
  }

  FieldUpdate commit(std::string_view text, std::int64_t current) const {
    if (auto v = parse_number(text))
      if (auto r = attempt(*v, min_display)) return *r;
    if (auto r = attempt(static_cast<double>(current) / factor, min_display)) return *r;
    return keep(current);
  }

  FieldUpdate step_by(std::string_view text, std::int64_t current, int direction) const {
    const double delta = static_cast<double>(direction) * static_cast<double>(step);
    if (auto v = parse_number(text))
      if (auto r = attempt(*v + delta, min_step)) return *r;
    if (auto r = attempt(static_cast<double>(current) / factor + delta, min_step)) return *r;
    return keep(current);
  }

  // The typed number stays and is re-read in this (new) unit; the text shows
  // that number, not the rounded milliseconds.
  std::pair<std::int64_t, double> unit_change(std::string_view text, double fallback) const {
    if (auto v = parse_number(text)) {
      const double kept = at_least(*v, min_display);
      if (auto ms = to_ms(kept, factor, min_ms)) return {*ms, kept};
    }
    const double kept = at_least(fallback, min_display);
    return {*to_ms(kept, factor, min_ms), kept};  // a small fallback always fits
  }
};

std::string format_duration_in_unit(double value, TimeUnit) {
  return format_duration(value);
}

UnitRule interval_rule(TimeUnit unit) {
  return {unit_factor(unit), unit_step(unit), 1.0, 1.0, 1, &format_interval, unit};
}
UnitRule duration_rule(TimeUnit unit) {
  const auto step = duration_step(unit);
  return {duration_factor(unit),    step, 1.0, static_cast<double>(step), 1000,
          &format_duration_in_unit, unit};
}
UnitRule ad_rule(TimeUnit unit) {
  return {unit_factor(unit), unit_step(unit), 0.0, 0.0, 0, &format_action_delay, unit};
}

}  // namespace

std::int64_t unit_factor(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Sec:
      return 1000;
    case TimeUnit::Min:
      return 60000;
    case TimeUnit::Ms:
      break;
  }
  return 1;
}
std::int64_t unit_step(TimeUnit) {
  return 1;
}
std::int64_t duration_factor(TimeUnit unit) {
  return unit == TimeUnit::Min ? 60000 : 1000;
}
std::int64_t duration_step(TimeUnit) {
  return 1;
}

std::optional<double> parse_number(std::string_view text) {
  std::string_view s = trim(text);
  // Check the grammar first: from_chars also takes "inf", "nan" and the
  // like, which are not numbers here.
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t mantissa_start = i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::string_view mantissa = s.substr(mantissa_start, i - mantissa_start);
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) {
      if (exponent < 1000000) exponent = exponent * 10 + (s[i] - '0');  // saturates
      ++i, ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;

  // from_chars takes no leading "+"; hand it the number from its digits on.
  const std::string_view body = s.substr(mantissa_start);
  double value = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Out of range is either too large (unparsable) or too small, which is
    // just zero. The decimal magnitude tells them apart.
    long long magnitude = exponent;
    std::size_t k = 0;
    while (k < mantissa.size() && (mantissa[k] == '0' || mantissa[k] == '.')) {
      if (mantissa[k] == '0' && k >= int_digits) --magnitude;  // leading fraction zero
      ++k;
    }
    if (k == mantissa.size()) {
      value = 0;  // all zeros
    } else if (k < int_digits) {
      magnitude += static_cast<long long>(int_digits - k);
      if (magnitude > 0) return std::nullopt;
      value = 0;
    } else {
      if (magnitude > 0) return std::nullopt;
      value = 0;
    }
  } else if (res.ec != std::errc{} || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
  std::string_view s = trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!is_digit(c)) return std::nullopt;
  // Parse the digits with their sign so that the most negative value fits.
  std::string digits = negative ? "-" : "";
  digits.append(s);
  std::int64_t value = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (res.ec != std::errc{} || res.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string format_interval(double value, TimeUnit unit) {
  if (unit != TimeUnit::Ms) return two_decimals(value);
  return fixed(std::trunc(value), 0);
}

std::string format_action_delay(double value, TimeUnit unit) {
  return format_interval(value, unit);
}

std::string format_duration(double value) {
  return two_decimals(value);
}

double ms_to_display(std::int64_t ms, TimeUnit unit) {
  return static_cast<double>(ms) / unit_factor(unit);
}
std::optional<std::int64_t> display_to_ms(double value, TimeUnit unit) {
  return to_ms(value, unit_factor(unit), 1);
}
double ms_to_duration_display(std::int64_t ms, TimeUnit unit) {
  return static_cast<double>(ms) / duration_factor(unit);
}
std::optional<std::int64_t> duration_display_to_ms(double value, TimeUnit unit) {
  return to_ms(value, duration_factor(unit), 1000);
}
double ad_ms_to_display(std::int64_t ms, TimeUnit unit) {
  return static_cast<double>(ms) / unit_factor(unit);
}
std::optional<std::int64_t> ad_display_to_ms(double value, TimeUnit unit) {
  return to_ms(value, unit_factor(unit), 0);
}

FieldUpdate interval_commit(std::string_view text, std::int64_t current_ms, TimeUnit unit) {
  return interval_rule(unit).commit(text, current_ms);
}
FieldUpdate interval_step(std::string_view text, std::int64_t current_ms, TimeUnit unit,
                          int direction) {
  return interval_rule(unit).step_by(text, current_ms, direction);
}
FieldUpdate interval_unit_change(std::string_view text, std::int64_t /*current_ms*/,
                                 TimeUnit new_unit) {
  auto [ms, kept] = interval_rule(new_unit).unit_change(text, 1.0);
  return {ms, format_interval(kept, new_unit)};
}

FieldUpdate count_commit(std::string_view text, std::int64_t current) {
  if (auto n = parse_integer(text)) {
    const std::int64_t v = *n < 1 ? 1 : *n;
    return {v, std::to_string(v)};
  }
  return {current, std::to_string(current)};
}

FieldUpdate count_step(std::string_view text, std::int64_t /*current*/, int direction) {
  std::int64_t v = 1;
  if (auto n = parse_integer(text)) {
    std::int64_t stepped = 0;
    // Past the integer's range counts as unparsable, which starts over at 1.
    if (!__builtin_add_overflow(*n, static_cast<std::int64_t>(direction), &stepped))
      v = stepped < 1 ? 1 : stepped;
  }
  return {v, std::to_string(v)};
}

FieldUpdate duration_commit(std::string_view text, std::int64_t current_ms, TimeUnit unit) {
  return duration_rule(unit).commit(text, current_ms);
}
FieldUpdate duration_step(std::string_view text, std::int64_t current_ms, TimeUnit unit,
                          int direction) {
  return duration_rule(unit).step_by(text, current_ms, direction);
}
FieldUpdate duration_unit_change(std::string_view text, std::int64_t /*current_ms*/,
                                 TimeUnit new_unit) {
  auto [ms, kept] = duration_rule(new_unit).unit_change(text, 1.0);
  return {ms, format_duration(kept)};
}

namespace {
std::int64_t clamp_threshold(double v) {
  if (v < 1) return 1;
  if (v > 200) return 200;
  return static_cast<std::int64_t>(v);
}
}  // namespace

FieldUpdate threshold_commit(std::string_view text, std::int64_t current) {
  if (auto v = parse_number(text)) {
    const auto t = clamp_threshold(std::trunc(*v));
    return {t, std::to_string(t)};
  }
  return {current, std::to_string(current)};
}

FieldUpdate threshold_step(std::string_view text, std::int64_t current, int direction) {
  if (auto v = parse_number(text)) {
    const auto t = clamp_threshold(std::trunc(*v) + direction);
    return {t, std::to_string(t)};
  }
  return {current, std::to_string(current)};
}

FieldUpdate ad_commit(std::string_view text, std::int64_t current_ms, TimeUnit unit) {
  return ad_rule(unit).commit(text, current_ms);
}
FieldUpdate ad_step(std::string_view text, std::int64_t current_ms, TimeUnit unit, int direction) {
  return ad_rule(unit).step_by(text, current_ms, direction);
}
AdUnitUpdate ad_unit_change(std::string_view text, std::int64_t /*current_ms*/, TimeUnit new_unit) {
  auto [ms, kept] = ad_rule(new_unit).unit_change(text, 0.0);
  return {ms, format_action_delay(kept, new_unit), new_unit};
}

}  // namespace corvalt
