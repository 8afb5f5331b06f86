// The small `corvalt` command client: it loads nothing but the C and C++
// runtime, answers the commands itself, hands everything else to the window
// program found beside it or at its installed place, and never one that
// PATH names.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/corvalt_child.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corvalt::test {
namespace {

// The NEEDED entries of an ELF file's dynamic section.
std::vector<std::string> needed_libraries(const std::string& file) {
  std::vector<std::string> needed;
  FILE* pipe = popen(("readelf -d '" + file + "' 2>&1").c_str(), "r");
  if (!pipe) return needed;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  for (const auto& line : lines_of(text)) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    const auto open = line.find('[');
    const auto close = line.find(']', open);
    if (open != std::string::npos && close != std::string::npos)
      needed.push_back(line.substr(open + 1, close - open - 1));
  }
  return needed;
}

TEST(ClientE2E, LinksOnlyTheCAndCppRuntimes) {
  const auto needed = needed_libraries(CORVALT_BINARY);
  ASSERT_FALSE(needed.empty());
  // The sanitizer builds add their runtimes; nothing else may come in.
  const std::vector<std::string> allowed = {"libc.so",     "libstdc++.so", "libm.so",
                                            "libgcc_s.so", "ld-linux",     "libasan.so",
                                            "libubsan.so", "libtsan.so",   "liblsan.so"};
  for (const auto& library : needed) {
    bool ok = false;
    for (const auto& prefix : allowed) ok = ok || library.rfind(prefix, 0) == 0;
    EXPECT_TRUE(ok) << library;
  }
  // The window program is the one that brings the toolkit.
  const auto window = needed_libraries(CORVALT_WINDOW_BINARY);
  EXPECT_NE(std::find(window.begin(), window.end(), "libQt6Widgets.so.6"), window.end());
}

TEST(ClientE2E, WithoutTheWindowProgramOneLineSaysSoAndCommandsStillWork) {
  ChildHome home;
  const fs::path alone = home.dir / "bin";
  fs::create_directories(alone);
  fs::copy_file(CORVALT_BINARY, alone / "corvalt");
  // A window program on PATH is not the one to run.
  const fs::path decoy = home.dir / "decoy";
  fs::create_directories(decoy);
  std::ofstream(decoy / "corvalt-window") << "#!/bin/sh\necho decoy\nexit 0\n";
  fs::permissions(decoy / "corvalt-window", fs::perms::owner_all);

  const ChildOptions base{.binary = (alone / "corvalt").string(),
                          .env = {{"PATH", decoy.string() + ":/usr/bin:/bin"}}};
  const std::vector<std::vector<std::string>> window_lines = {{}, {"--help"}, {"--bogus"}};
  int n = 0;
  for (const auto& args : window_lines) {
    SCOPED_TRACE(args.empty() ? "(none)" : args.front());
    ChildOptions options = base;
    options.args = args;
    options.name = "alone" + std::to_string(++n);
    Corvalt corvalt(std::getenv("DISPLAY"), home, options);
    EXPECT_EQ(corvalt.wait_exit(), 1);
    EXPECT_EQ(corvalt.out(), "");
    const auto lines = lines_of(corvalt.err());
    ASSERT_EQ(lines.size(), 1u) << corvalt.err();
    EXPECT_EQ(lines[0].rfind("corvalt: the window program corvalt-window is missing (looked for " +
                                 (alone / "corvalt-window").string(),
                             0),
              0u)
        << lines[0];
  }
  // The commands need no window program.
  ChildOptions status = base;
  status.args = {"--status"};
  status.name = "alone-status";
  Corvalt command(std::getenv("DISPLAY"), home, status);
  EXPECT_EQ(command.wait_exit(), 3);
  EXPECT_EQ(command.err(), "Corvalt is not running\n");
}

TEST(ClientE2E, TheWindowKeepsTheProcessAndTheWindowProgramAnswersCommandsToo) {
  ChildHome home;
  Corvalt instance(std::getenv("DISPLAY"), home, {.name = "instance"});
  WindowFinder wm(std::getenv("DISPLAY"));
  const auto window = wm.wait_for("Corvalt");
  ASSERT_TRUE(window) << instance.err();
  // Started as `corvalt`, the same process now runs the window program.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(instance.pid()) + "/exe"),
            fs::path(CORVALT_WINDOW_BINARY));

  Corvalt status(std::getenv("DISPLAY"), home,
                 {.binary = CORVALT_WINDOW_BINARY, .args = {"--status"}, .name = "status"});
  EXPECT_EQ(status.wait_exit(), 0) << status.err();
  EXPECT_EQ(status.out(), "stopped\n");
  wm.request_close(*window);
  EXPECT_EQ(instance.wait_exit(), 0);
  EXPECT_EQ(instance.err(), "");
}

}  // namespace
}  // namespace corvalt::test
