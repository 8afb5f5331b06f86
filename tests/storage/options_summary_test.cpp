#include "storage/options_summary.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvalt {
namespace {

TEST(OptionsSummaryTest, NamesOnlyTheOptionsInForceForTheAction) {
  struct Case {
    ActionKind action;
    std::function<void(Config&)> set;
    const char* expected;
  };
  const Case cases[] = {
      {ActionKind::Click, [](Config&) {}, "defaults"},
      {ActionKind::Click,
       [](Config& c) {
         c.click_type = ClickType::Double;
         c.click_at_point = true;
         c.click_point_x = 100;
         c.click_point_y = 200;
         c.hold_ms = 20;
         c.random_offset_ms = 50;
       },
       "double, at 100,200, hold 20 ms, \u00b150 ms"},
      // Click options do not apply to a key run; the speed only to a macro.
      {ActionKind::Key,
       [](Config& c) {
         c.click_type = ClickType::Triple;
         c.playback_speed = 2.0;
         c.safety_stop = true;
       },
       "safety stop"},
      // A press held until the stop leaves the click type, the hold time and
      // the offset nothing to do; the point still applies.
      {ActionKind::Click,
       [](Config& c) {
         c.click_type = ClickType::Double;
         c.click_at_point = true;
         c.hold_ms = 20;
         c.random_offset_ms = 50;
         c.hold_until_stopped_click = true;
         c.hold_until_stopped_key = false;
       },
       "at 0,0, held until stopped"},
      {ActionKind::Key,
       [](Config& c) {
         c.random_offset_ms = 50;
         c.hold_until_stopped_key = true;
       },
       "held until stopped"},
      {ActionKind::Key, [](Config& c) { c.hold_until_stopped_click = true; }, "defaults"},
      {ActionKind::Macro,
       [](Config& c) {
         c.playback_speed = 0.25;
         c.random_offset_ms = 10;
       },
       "speed 0.25\u00d7"},
  };
  for (const auto& c : cases) {
    Config cfg;
    c.set(cfg);
    EXPECT_EQ(options_summary(cfg, c.action), c.expected);
  }
}

}  // namespace
}  // namespace corvalt
