#pragma once

// Where whole milliseconds meet the engine's clock. Every duration in the
// program is an std::int64_t of milliseconds, and so reaches up to about 292
// million years; the clock counts nanoseconds in the same width, so a plain
// conversion overflows for anything beyond about 292 years and a huge wait
// turns into one that is already over. These helpers saturate instead: a
// wait too long for the clock lasts until the run is stopped, and a time
// limit too long for the clock is no limit at all.

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvalt {

using EngineClock = std::chrono::steady_clock;

// `ms` as a clock duration, clamped to the clock's range.
constexpr EngineClock::duration clock_duration(std::int64_t ms) {
  using D = EngineClock::duration;
  constexpr auto per_ms = std::chrono::duration_cast<D>(std::chrono::milliseconds(1)).count();
  constexpr auto max_ms = D::max().count() / per_ms;
  constexpr auto min_ms = D::min().count() / per_ms;
  if (ms >= max_ms) return D::max();
  if (ms <= min_ms) return D::min();
  return D(ms * per_ms);
}

// `ms` divided by `speed`, clamped to the clock's range; a speed that is not
// above 0 (or not a number) counts as 1.
inline EngineClock::duration clock_duration_at_speed(std::int64_t ms, double speed) {
  const auto d = clock_duration(ms);
  if (!(speed > 0) || speed == 1.0) return d;
  const long double scaled = static_cast<long double>(d.count()) / speed;
  if (scaled >= static_cast<long double>(EngineClock::duration::max().count()))
    return EngineClock::duration::max();
  if (scaled <= static_cast<long double>(EngineClock::duration::min().count()))
    return EngineClock::duration::min();
  return EngineClock::duration(static_cast<EngineClock::duration::rep>(scaled));
}

// t + d, clamped to the clock's range instead of wrapping around.
constexpr EngineClock::time_point clock_add(EngineClock::time_point t, EngineClock::duration d) {
  using T = EngineClock::time_point;
  const auto base = t.time_since_epoch().count();
  const auto step = d.count();
  if (step > 0 && base > T::max().time_since_epoch().count() - step) return T::max();
  if (step < 0 && base < T::min().time_since_epoch().count() - step) return T::min();
  return t + d;
}

// The time `ms` milliseconds after `from`; the end of time when that lies
// beyond the clock, so that waiting for it lasts until a stop.
constexpr EngineClock::time_point clock_after(EngineClock::time_point from, std::int64_t ms) {
  return clock_add(from, clock_duration(ms));
}

// The deadline of a time limit of `ms` from `from`; nothing (no limit) when
// `ms` is 0 or the deadline lies beyond the clock's range.
constexpr std::optional<EngineClock::time_point> deadline_after(EngineClock::time_point from,
                                                                std::int64_t ms) {
  if (ms == 0) return std::nullopt;
  const auto at = clock_after(from, ms);
  if (at == EngineClock::time_point::max()) return std::nullopt;
  return at;
}

}  // namespace corvalt
