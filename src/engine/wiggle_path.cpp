#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "engine/auto_action.h"

namespace corvalt {

// The arithmetic below is kept in exactly this order and form (pow for the
// cube, truncation toward zero): the points must match the reference paths
// bit for bit, and values such as -5.9999... and -6.0000... truncate apart.
std::vector<Point> wiggle_path(WiggleShape shape) {
  constexpr double pi = std::numbers::pi;
  std::vector<Point> pts;
  if (shape == WiggleShape::Circle) {
    pts.reserve(60);
    for (int i = 0; i < 60; ++i) {
      double angle = ((2 * pi) * i) / 60;
      pts.push_back(
          {static_cast<int>(25 * std::cos(angle)), static_cast<int>(25 * std::sin(angle))});
    }
  } else if (shape == WiggleShape::Heart) {
    pts.reserve(80);
    for (int i = 0; i < 80; ++i) {
      double t = ((2 * pi) * i) / 80;
      double t2 = 2 * t, t3 = 3 * t, t4 = 4 * t;
      double x = (1.5 * 16) * std::pow(std::sin(t), 3.0);
      double y = -1.5 * (((13 * std::cos(t) - 5 * std::cos(t2)) - 2 * std::cos(t3)) - std::cos(t4));
      pts.push_back({static_cast<int>(x), static_cast<int>(y)});
    }
  } else {
    // A new walk on every call, so every run wiggles differently.
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> step(-10, 10);
    int x = 0, y = 0;
    pts.reserve(60);
    for (int i = 0; i < 60; ++i) {
      x = std::clamp(x + step(rng), -20, 20);
      y = std::clamp(y + step(rng), -20, 20);
      pts.push_back({x, y});
    }
  }
  return pts;
}

}  // namespace corvalt
