#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/auto_action.h"

namespace corvalt {
namespace {

struct PathPoint {
  std::size_t index;
  Point p;
};

TEST(WigglePath, CircleHasTheReferencePoints) {
  auto path = wiggle_path(WiggleShape::Circle);
  ASSERT_EQ(path.size(), 60u);
  const PathPoint expected[] = {{0, {25, 0}},  {1, {24, 2}},   {2, {24, 5}},   {3, {23, 7}},
                                {15, {0, 25}}, {30, {-25, 0}}, {45, {0, -25}}, {59, {24, -2}}};
  for (const auto& e : expected) EXPECT_EQ(path[e.index], e.p) << "point " << e.index;
  for (const auto& p : path) {
    EXPECT_LE(std::abs(p.x), 25);
    EXPECT_LE(std::abs(p.y), 25);
  }
}

TEST(WigglePath, HeartHasTheReferencePointsAndIsNotMirrorSymmetric) {
  auto path = wiggle_path(WiggleShape::Heart);
  ASSERT_EQ(path.size(), 80u);
  const PathPoint expected[] = {{0, {0, -7}}, {20, {24, -6}}, {40, {0, 25}}, {60, {-24, -5}}};
  for (const auto& e : expected) EXPECT_EQ(path[e.index], e.p) << "point " << e.index;
  for (const auto& p : path) {
    EXPECT_GE(p.x, -24);
    EXPECT_LE(p.x, 24);
    EXPECT_GE(p.y, -17);
    EXPECT_LE(p.y, 25);
  }
}

TEST(WigglePath, AnyOtherShapeIsABoundedRandomWalkNewEachTime) {
  auto a = wiggle_path(WiggleShape::Random);
  auto b = wiggle_path(WiggleShape::Random);
  ASSERT_EQ(a.size(), 60u);
  ASSERT_EQ(b.size(), 60u);
  for (const auto* path : {&a, &b}) {
    Point prev{0, 0};
    for (const auto& p : *path) {
      EXPECT_LE(std::abs(p.x), 20);
      EXPECT_LE(std::abs(p.y), 20);
      EXPECT_LE(std::abs(p.x - prev.x), 10);
      EXPECT_LE(std::abs(p.y - prev.y), 10);
      prev = p;
    }
  }
  // Two independent 60-step walks coincide with negligible probability.
  EXPECT_NE(a, b);
}

TEST(Buttons, MainButtonsPlayAsRecordedAndOthersAsLeft) {
  EXPECT_EQ(playable(MouseButton::Left), MouseButton::Left);
  EXPECT_EQ(playable(MouseButton::Right), MouseButton::Right);
  EXPECT_EQ(playable(MouseButton::Middle), MouseButton::Middle);
  EXPECT_EQ(playable(MouseButton{8}), MouseButton::Left);
  EXPECT_EQ(playable(std::nullopt), MouseButton::Left);
}

TEST(ResolveKey, SpecialNamesExactlyElseFirstCharacterElseSpace) {
  struct Case {
    std::string name;
    Key key;
  } cases[] = {
      {"f6", Key::named("f6")},
      {"ctrl_l", Key::named("ctrl_l")},
      {"space", Key::named("space")},
      {"F6", Key::chr(U'F')},     // case matters
      {"Space", Key::chr(U'S')},  // so it is a character name
      {"a", Key::chr(U'a')},
      {"abc", Key::chr(U'a')},
      {"\xC3\xA9t\xC3\xA9", Key::chr(U'\u00E9')},  // the first code point, not byte
      {"\xE2\x82\xAC", Key::chr(U'\u20AC')},
      {"", Key::named("space")},
  };
  for (const auto& c : cases) EXPECT_EQ(AutoAction::resolve_key(c.name), c.key) << c.name;
}

}  // namespace
}  // namespace corvalt
