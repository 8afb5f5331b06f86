// Test entry point shared by every test executable. The kind is chosen at
// compile time: x11, ui and e2e tests get a private Xvfb for this process,
// ui tests a QApplication on it. Every process gets its own temporary HOME so
// that no test can touch the user's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "support/temp_home.h"
#include "support/x_display.h"
#include "support/xvfb.h"

#if defined(CORVALT_TEST_KIND_UI)
#include <QApplication>
#endif

// Last: Xlib defines macros (Bool, Status) that clash with Qt and gtest.
#include <X11/Xlib.h>

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();

  corvalt::test::TempHome home;

#if defined(CORVALT_TEST_KIND_X11) || defined(CORVALT_TEST_KIND_UI) || \
    defined(CORVALT_TEST_KIND_E2E)
  XInitThreads();
  corvalt::test::PrivateXvfb xvfb;
  std::string error;
#if defined(CORVALT_TEST_XVFB_ARGS)
  const char* xvfb_args = CORVALT_TEST_XVFB_ARGS;
#else
  const char* xvfb_args = "";
#endif
  if (!xvfb.start(xvfb_args, &error)) {
    std::cerr << "cannot start Xvfb: " << error << "\n";
    return 1;
  }
#endif
#if defined(CORVALT_TEST_KIND_UI)
  setenv("QT_QPA_PLATFORM", "xcb", 1);
#if defined(CORVALT_TEST_QT_SCALE_FACTOR)
  setenv("QT_SCALE_FACTOR", CORVALT_TEST_QT_SCALE_FACTOR, 1);
#endif
  QApplication app(argc, argv);
#endif
  const int result = RUN_ALL_TESTS();
#if defined(CORVALT_TEST_KIND_X11)
  // Every Xlib connection opened here, by the tests or by the program's
  // code, is closed by now: also those whose server went away.
  if (const std::size_t open = corvalt::test::open_display_count(); open > 0) {
    std::cerr << open << " X display connection(s) left open at exit\n";
    return 1;
  }
#endif
  return result;
}
