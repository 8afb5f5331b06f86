#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "support/xvfb.h"

namespace corvalt::bench {

// Points DISPLAY at `display`, or, when it is empty, at a private Xvfb
// started in `xvfb`. False, with a line on standard error, when the server
// cannot start.
inline bool use_display(test::PrivateXvfb& xvfb, const std::string& display = "") {
  if (!display.empty()) {
    setenv("DISPLAY", display.c_str(), 1);
    return true;
  }
  std::string error;
  if (xvfb.start("", &error)) return true;
  std::fprintf(stderr, "cannot start Xvfb: %s\n", error.c_str());
  return false;
}

// The usual options of a benchmark that times a number of runs:
// [--runs N] [--display :N]. Nothing (and the usage on standard error) for
// anything else.
struct RunsOptions {
  int runs = 200;
  std::string display;
};
inline std::optional<RunsOptions> parse_runs_options(int argc, char** argv) {
  RunsOptions o;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--display") && i + 1 < argc) {
      o.display = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--display :N]\n", argv[0]);
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace corvalt::bench
