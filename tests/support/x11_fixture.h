#pragma once

// Set-up shared by the tests that run against the private Xvfb.
//
//   void SetUp() override {
//     ASSERT_NO_FATAL_FAILURE(test::open_x11_service(service));
//     ...
//   }

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "input/input_service.h"
#include "input/x11/x11_input_service.h"

namespace corvalt::test {

// Opens the X11 input service on `display` (empty: $DISPLAY, the test
// process's Xvfb) into `out`; when it cannot, a fatal failure that gives the
// factory's reason. Wrap the call in ASSERT_NO_FATAL_FAILURE.
inline void open_x11_service(std::shared_ptr<InputService>& out, const std::string& display = "") {
  std::string error;
  out = open_x11_input_service(display.empty() ? nullptr : display.c_str(), &error);
  ASSERT_TRUE(out) << "cannot open the X11 input service: " << error;
}

}  // namespace corvalt::test
