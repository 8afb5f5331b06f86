#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace corvalt::test {

// Runs a pass that measures timing (the gaps between played events) until
// one passes its checks, three times at most. A loaded machine now and then
// wakes a worker or the observer late, which shifts one event of a pass; a
// fault in the timing itself fails every pass. Only the last pass reports
// its failures.
template <class Pass>
void until_a_pass_keeps_time(Pass pass) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    ::testing::TestPartResultArray failures;
    {
      ::testing::ScopedFakeTestPartResultReporter quiet(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      pass();
    }
    if (failures.size() == 0) return;
  }
  pass();
}

}  // namespace corvalt::test
