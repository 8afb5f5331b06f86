#pragma once

#include <cstdio>
#include <cstdlib>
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

}  // namespace corvalt::bench
