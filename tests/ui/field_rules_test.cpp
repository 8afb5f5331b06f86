#include "ui/field_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace corvalt {
namespace {

TEST(NumberSyntax, AcceptsDecimalNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"12", 12.0},
      {"  -3.5\t", -3.5},
      {"+2", 2.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"2.5E-1", 0.25},
      {"1e-400", 0.0},
      {"0.000e999", 0.0},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {".", std::nullopt},
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1 2", std::nullopt},
      {"++1", std::nullopt},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"1_000", std::nullopt},
      {"1,5", std::nullopt},
      {"1e99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberSyntax, IntegersAreSignAndDigits) {
  EXPECT_EQ(parse_integer(" 42 "), 42);
  EXPECT_EQ(parse_integer("-5"), -5);
  EXPECT_EQ(parse_integer("+7"), 7);
  EXPECT_EQ(parse_integer("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parse_integer("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  for (const char* bad : {"2.5", "1e3", "abc", "", "-", "9223372036854775808", "0x1", "1 2"})
    EXPECT_EQ(parse_integer(bad), std::nullopt) << '"' << bad << '"';
}

TEST(Formats, UnitAndDurationFormats) {
  EXPECT_EQ(format_interval(1.5, TimeUnit::Sec), "1.5");
  EXPECT_EQ(format_interval(2.0, TimeUnit::Sec), "2");
  EXPECT_EQ(format_interval(1.234, TimeUnit::Sec), "1.23");
  EXPECT_EQ(format_interval(1000.0 / 60000, TimeUnit::Min), "0.02");
  EXPECT_EQ(format_interval(2.7, TimeUnit::Ms), "2");
  EXPECT_EQ(format_interval(0.0, TimeUnit::Ms), "0");
  // Exact binary ties go to the even digit; near-ties follow the binary value.
  EXPECT_EQ(format_interval(0.125, TimeUnit::Sec), "0.12");
  EXPECT_EQ(format_interval(0.375, TimeUnit::Sec), "0.38");
  EXPECT_EQ(format_interval(1.005, TimeUnit::Sec), "1");  // 1.00499999... in binary
  EXPECT_EQ(format_duration(30.0), "30");
  EXPECT_EQ(format_duration(0.5), "0.5");
  EXPECT_EQ(format_duration(-0.0), "0");
}

TEST(Conversions, RoundToNearestTiesToEvenWithMinimum) {
  EXPECT_EQ(display_to_ms(2.5, TimeUnit::Ms), 2);
  EXPECT_EQ(display_to_ms(3.5, TimeUnit::Ms), 4);
  EXPECT_EQ(display_to_ms(0.0, TimeUnit::Ms), 1);
  EXPECT_EQ(display_to_ms(1.5, TimeUnit::Sec), 1500);
  EXPECT_EQ(duration_display_to_ms(0.5, TimeUnit::Sec), 1000);
  EXPECT_EQ(ad_display_to_ms(0.0, TimeUnit::Ms), 0);
  EXPECT_EQ(display_to_ms(9e18, TimeUnit::Min), std::nullopt);
  EXPECT_DOUBLE_EQ(ms_to_display(1500, TimeUnit::Sec), 1.5);
  EXPECT_DOUBLE_EQ(ms_to_duration_display(30000, TimeUnit::Sec), 30.0);
}

TEST(IntervalField, CommitStepAndUnitChange) {
  struct Case {
    const char* what;
    FieldUpdate got;
    FieldUpdate want;
  };
  const Case cases[] = {
      {"ms 2.5", interval_commit("2.5", 100, TimeUnit::Ms), {2, "2"}},
      {"ms 3.5", interval_commit("3.5", 100, TimeUnit::Ms), {4, "4"}},
      {"ms 0", interval_commit("0", 100, TimeUnit::Ms), {1, "1"}},
      {"ms abc", interval_commit("abc", 100, TimeUnit::Ms), {100, "100"}},
      {"sec 0.5", interval_commit("0.5", 100, TimeUnit::Sec), {1000, "1"}},
      {"sec abc keeps 1.5 s", interval_commit("abc", 1500, TimeUnit::Sec), {1500, "1.5"}},
      {"min abc below one unit", interval_commit("abc", 1000, TimeUnit::Min), {60000, "1"}},
      {"sec 1.5 up", interval_step("1.5", 100, TimeUnit::Sec, +1), {2500, "2.5"}},
      {"sec 1.5 down", interval_step("1.5", 100, TimeUnit::Sec, -1), {1000, "1"}},
      {"ms 1 down", interval_step("1", 100, TimeUnit::Ms, -1), {1, "1"}},
      {"ms abc up", interval_step("abc", 100, TimeUnit::Ms, +1), {101, "101"}},
      {"5 ms to min", interval_unit_change("5", 5, TimeUnit::Min), {300000, "5"}},
      {"abc to sec", interval_unit_change("abc", 5, TimeUnit::Sec), {1000, "1"}},
      {"2.7 to ms", interval_unit_change("2.7", 2700, TimeUnit::Ms), {3, "2"}},
      {"0.2 to sec", interval_unit_change("0.2", 200, TimeUnit::Sec), {1000, "1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(IntervalField, SecondCommitRereadsTheShortenedText) {
  auto first = interval_commit("1.234", 100, TimeUnit::Sec);
  EXPECT_EQ(first, (FieldUpdate{1234, "1.23"}));
  EXPECT_EQ(interval_commit(first.text, first.value, TimeUnit::Sec), (FieldUpdate{1230, "1.23"}));
}

TEST(CountField, CommitAndStepFallBackDifferently) {
  EXPECT_EQ(count_commit("2.5", 10), (FieldUpdate{10, "10"}));
  EXPECT_EQ(count_step("2.5", 10, +1), (FieldUpdate{1, "1"}));
  EXPECT_EQ(count_commit("0", 10), (FieldUpdate{1, "1"}));
  EXPECT_EQ(count_commit("-5", 10), (FieldUpdate{1, "1"}));
  EXPECT_EQ(count_commit(" 25 ", 10), (FieldUpdate{25, "25"}));
  EXPECT_EQ(count_step("7", 10, -1), (FieldUpdate{6, "6"}));
  EXPECT_EQ(count_step("1", 10, -1), (FieldUpdate{1, "1"}));
  EXPECT_EQ(count_commit("99999999999999999999", 10), (FieldUpdate{10, "10"}));
  EXPECT_EQ(count_step("9223372036854775807", 10, +1), (FieldUpdate{1, "1"}));
}

TEST(DurationField, SecondsMinutesAndMinimum) {
  EXPECT_EQ(format_duration(ms_to_duration_display(30000, TimeUnit::Sec)), "30");
  EXPECT_EQ(duration_unit_change("30", 30000, TimeUnit::Min), (FieldUpdate{1800000, "30"}));
  EXPECT_EQ(duration_commit("0.5", 30000, TimeUnit::Sec), (FieldUpdate{1000, "1"}));
  EXPECT_EQ(duration_commit("abc", 90000, TimeUnit::Min), (FieldUpdate{90000, "1.5"}));
  EXPECT_EQ(duration_step("1", 30000, TimeUnit::Sec, -1), (FieldUpdate{1000, "1"}));
  EXPECT_EQ(duration_step("1.5", 30000, TimeUnit::Min, +1), (FieldUpdate{150000, "2.5"}));
  EXPECT_EQ(duration_unit_change("x", 30000, TimeUnit::Sec), (FieldUpdate{1000, "1"}));
}

TEST(ThresholdField, TruncatedAndLimited) {
  struct Case {
    const char* what;
    FieldUpdate got;
    FieldUpdate want;
  };
  const Case cases[] = {
      {"abc up", threshold_step("abc", 5, +1), {5, "5"}},
      {"abc commit", threshold_commit("abc", 5), {5, "5"}},
      {"200 up", threshold_step("200", 5, +1), {200, "200"}},
      {"1 down", threshold_step("1", 5, -1), {1, "1"}},
      {"2.9", threshold_commit("2.9", 5), {2, "2"}},
      {"2.9 up", threshold_step("2.9", 5, +1), {3, "3"}},
      {"0.5", threshold_commit("0.5", 5), {1, "1"}},
      {"250", threshold_commit("250", 5), {200, "200"}},
      {"1e300", threshold_commit("1e300", 5), {200, "200"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ActionDelayField, ZeroAllowedAndUnitStored) {
  EXPECT_EQ(ad_step("0", 100, TimeUnit::Ms, -1), (FieldUpdate{0, "0"}));
  EXPECT_EQ(ad_commit("-3", 100, TimeUnit::Ms), (FieldUpdate{0, "0"}));
  EXPECT_EQ(ad_commit("12.5", 100, TimeUnit::Ms), (FieldUpdate{12, "12"}));
  EXPECT_EQ(ad_commit("abc", 1500, TimeUnit::Sec), (FieldUpdate{1500, "1.5"}));
  EXPECT_EQ(ad_unit_change("abc", 100, TimeUnit::Sec), (AdUnitUpdate{0, "0", TimeUnit::Sec}));
  EXPECT_EQ(ad_unit_change("-0", 100, TimeUnit::Sec), (AdUnitUpdate{0, "0", TimeUnit::Sec}));
  EXPECT_EQ(ad_unit_change("2", 100, TimeUnit::Min), (AdUnitUpdate{120000, "2", TimeUnit::Min}));
}

// Non-finite or oversized text behaves like letters in every field.
TEST(AllFields, OverflowIsUnparsable) {
  for (const char* bad : {"inf", "nan", "1e400", "9e18"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(interval_commit(bad, 2000, TimeUnit::Min),
              interval_commit("abc", 2000, TimeUnit::Min));
    EXPECT_EQ(interval_step(bad, 2000, TimeUnit::Min, +1),
              interval_step("abc", 2000, TimeUnit::Min, +1));
    EXPECT_EQ(interval_unit_change(bad, 2000, TimeUnit::Min),
              interval_unit_change("abc", 2000, TimeUnit::Min));
    EXPECT_EQ(count_commit(bad, 10), count_commit("abc", 10));
    EXPECT_EQ(duration_commit(bad, 60000, TimeUnit::Min),
              duration_commit("abc", 60000, TimeUnit::Min));
    EXPECT_EQ(duration_step(bad, 60000, TimeUnit::Min, -1),
              duration_step("abc", 60000, TimeUnit::Min, -1));
    EXPECT_EQ(duration_unit_change(bad, 60000, TimeUnit::Min),
              duration_unit_change("abc", 60000, TimeUnit::Min));
    EXPECT_EQ(ad_commit(bad, 60000, TimeUnit::Min), ad_commit("abc", 60000, TimeUnit::Min));
    EXPECT_EQ(ad_step(bad, 60000, TimeUnit::Min, +1), ad_step("abc", 60000, TimeUnit::Min, +1));
    EXPECT_EQ(ad_unit_change(bad, 60000, TimeUnit::Min),
              ad_unit_change("abc", 60000, TimeUnit::Min));
  }
  for (const char* bad : {"inf", "nan", "1e400"}) {
    EXPECT_EQ(threshold_commit(bad, 7), (FieldUpdate{7, "7"}));
    EXPECT_EQ(threshold_step(bad, 7, +1), (FieldUpdate{7, "7"}));
  }
  EXPECT_EQ(interval_commit("9e18", 2000, TimeUnit::Min), (FieldUpdate{60000, "1"}));
}

// A stored value at the top of the range must not break the fallback either.
TEST(AllFields, HugeStoredSettingStillCompletes) {
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(interval_commit("abc", big, TimeUnit::Ms).value, big);
  EXPECT_EQ(interval_step("abc", big, TimeUnit::Ms, +1).value, big);
  EXPECT_EQ(duration_step("abc", big, TimeUnit::Sec, +1).value, big);
  EXPECT_EQ(ad_step("abc", big, TimeUnit::Ms, +1).value, big);
}

// Huge values that fit are kept as typed: the runner, not the field, decides
// that such an interval waits until stopped and such a time limit is none.
TEST(AllFields, HugeValuesThatFitAreKept) {
  EXPECT_EQ(interval_commit("1e13", 1, TimeUnit::Ms),
            (FieldUpdate{10'000'000'000'000, "10000000000000"}));
  EXPECT_EQ(interval_commit("1e13", 1, TimeUnit::Min),
            (FieldUpdate{600'000'000'000'000'000, "10000000000000"}));
  EXPECT_EQ(duration_commit("1e13", 30000, TimeUnit::Sec),
            (FieldUpdate{10'000'000'000'000'000, "10000000000000"}));
  EXPECT_EQ(ad_commit("1e13", 100, TimeUnit::Ms),
            (FieldUpdate{10'000'000'000'000, "10000000000000"}));
}

// The duration menu offers no "ms"; the duration reads it as seconds.
TEST(Units, DurationCountsMillisecondsAsSeconds) {
  EXPECT_EQ(duration_commit("5", 1, TimeUnit::Ms), (FieldUpdate{5000, "5"}));
}

}  // namespace
}  // namespace corvalt
