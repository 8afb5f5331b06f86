// The KDE input service against a real headless KWin on a session bus of its
// own, checked by what a native client of that compositor (the probe)
// receives. This program runs each check twice: itself, named by a desktop
// file that grants it KWin's fake input; and a copy of itself at a path no
// desktop file names, which KWin refuses fake input, so it goes through the
// RemoteDesktop portal (xdg-desktop-portal-kde, started on demand).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "engine/auto_action.h"
#include "input/kde/kde_input_service.h"
#include "support/corvalt_child.h"
#include "support/kwin_server.h"
#include "support/temp_dir.h"
#include "wayland_peers.h"

namespace corvalt {
namespace {

namespace fs = std::filesystem;
using test::words;
using Lines = std::vector<std::string>;

// Set in the copy that runs the portal's half.
constexpr const char* kPortalRun = "CORVALT_KDE_TEST_PORTAL_RUN";

bool portal_run() {
  return std::getenv(kPortalRun) != nullptr;
}

// What the copy's run ended with, for the test that reports it.
std::optional<int> portal_run_status;

std::shared_ptr<InputService> open_service(KdeRoute expected) {
  std::string error;
  KdeRoute route{};
  auto input = open_kde_input_service({}, &error, &route);
  EXPECT_TRUE(input) << error;
  EXPECT_EQ(route, expected);
  return input;
}

class KdeInput : public test::ProbedInput {
 protected:
  std::shared_ptr<InputService> open_service() override { return corvalt::open_service(route()); }
  // The copy runs this fixture through the portal; this program through
  // fake input.
  static KdeRoute route() { return portal_run() ? KdeRoute::Portal : KdeRoute::FakeInput; }
};

TEST_F(KdeInput, ClickRunsClickTheirCountWithTheirButton) {
  EXPECT_FALSE(mouse_->reads_position());
  check_click_runs();
}

TEST_F(KdeInput, KeyCombinationPressesInOrderAndReleasesInReverse) {
  check_key_combination();
}

// Characters of the layout come with their key and level (Shift for '!'
// and 'Z'); one it lacks is refused in words, and nothing is sent for it.
TEST_F(KdeInput, TypesWhatTheLayoutHasAndRefusesTheRestInWords) {
  EXPECT_EQ(check_typing(U"éжq!Z"), U"éж");  // the US layout has neither é nor ж
  // Shift went up with the key that needed it: what follows is lower case.
  probe->clear();
  keyboard_->press(Key::chr(U'k'));
  keyboard_->release(Key::chr(U'k'));
  EXPECT_TRUE(probe->wait_for_line("key_release 4b k")) << ::testing::PrintToString(probe->lines());
}

TEST_F(KdeInput, MacroPlaysBackExactAndFast) {
  check_macro_playback();
}

TEST_F(KdeInput, StoppingLeavesNothingHeld) {
  check_stop_leaves_nothing_held();
}

TEST_F(KdeInput, WiggleFollowsItsPathAndEndsWhereItStarted) {
  check_wiggle();
}

// Fixed points are exact wherever the previous move left the pointer, also
// at the screen's far corners.
TEST_F(KdeInput, MovesToPointsExactly) {
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1279, 799}, std::pair{17, 781},
                             std::pair{1200, 5}, std::pair{640, 400}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    settle_at(x, y);
  }
}

TEST(KdeService, SaysWhyItCannotStartAndThatItCannotListen) {
  if (portal_run()) GTEST_SKIP() << "checked by the program itself";
  auto input = open_service(KdeRoute::FakeInput);
  ASSERT_TRUE(input);
  EXPECT_THROW(input->listen_keyboard({}), InputError);
  EXPECT_THROW(input->listen_mouse({}), InputError);
  EXPECT_FALSE(input->can_tell_own_pointer_moves());

  const std::string saved = std::getenv("WAYLAND_DISPLAY");
  setenv("WAYLAND_DISPLAY", "corvalt-no-such-display", 1);
  std::string error;
  EXPECT_FALSE(open_kde_input_service({}, &error));
  EXPECT_NE(error.find("cannot connect to the Wayland display"), std::string::npos) << error;
  EXPECT_TRUE(kde_display_problem());
  setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
  EXPECT_FALSE(kde_display_problem());
}

TEST(KdeSession, IsKdeWithAWaylandDisplay) {
  struct Case {
    const char* desktop;
    const char* wayland;
    bool kde;
  };
  const std::string saved_desktop = std::getenv("XDG_CURRENT_DESKTOP") ?: "";
  const std::string saved_wayland = std::getenv("WAYLAND_DISPLAY") ?: "";
  for (const Case c : {Case{"KDE", "wayland-0", true}, Case{"Custom:KDE", "wayland-0", true},
                       Case{"KDE", "", false}, Case{"GNOME", "wayland-0", false},
                       Case{"KDEX", "wayland-0", false}}) {
    SCOPED_TRACE(std::string(c.desktop) + " / " + c.wayland);
    setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
    setenv("WAYLAND_DISPLAY", c.wayland, 1);
    EXPECT_EQ(kde_wayland_session(), c.kde);
  }
  setenv("XDG_CURRENT_DESKTOP", saved_desktop.c_str(), 1);
  setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
}

// The copy at a path no desktop file names ran every check above through
// the portal (its output precedes this program's).
TEST(KdePortalRoute, EveryCheckPassesThroughThePortal) {
  if (portal_run()) GTEST_SKIP() << "this is the copy";
  ASSERT_TRUE(portal_run_status) << "the copy did not run";
  EXPECT_EQ(*portal_run_status, 0);
}

// Where main() installed the program (`cmake --install`), with its desktop
// file in share/applications, which KWin reads.
fs::path installed_prefix;

// The session the program finds: its instance is named after the display.
std::vector<std::pair<std::string, std::string>> kde_env() {
  return {{"WAYLAND_DISPLAY", std::getenv("WAYLAND_DISPLAY")}, {"XDG_CURRENT_DESKTOP", "KDE"}};
}

// Asks the running program with `command` and returns the exit status.
std::optional<int> ask(const test::ChildHome& home, const std::string& binary,
                       const std::vector<std::string>& command) {
  test::Corvalt client("", home,
                       {.binary = binary, .args = command, .env = kde_env(), .name = "client"});
  return client.wait_exit(std::chrono::seconds(5));
}

// The real program in a Plasma Wayland session: the installed one through
// the fake input its desktop file grants, the one in the build tree (no
// desktop file names it) through the portal, which it says in a line; both
// click into a native window.
class KdeProgram : public test::ProbedInput {
 protected:
  std::shared_ptr<InputService> open_service() override {
    return corvalt::open_service(KdeRoute::FakeInput);
  }
};

TEST_F(KdeProgram, ClicksNativelyInstalledThroughFakeInputElseThroughThePortal) {
  if (portal_run()) GTEST_SKIP() << "checked by the program itself";
  struct Case {
    std::string binary;
    bool through_portal;
    int x, y;
  };
  for (const Case& c : {Case{(installed_prefix / "bin/corvalt").string(), false, 1270, 790},
                        Case{CORVALT_BINARY, true, 1260, 780}}) {
    SCOPED_TRACE(c.binary);
    test::ChildHome home;
    test::Corvalt app("", home, {.binary = c.binary, .env = kde_env()});
    std::optional<int> status;
    for (int i = 0; i < 100 && status != 0; ++i) {
      ASSERT_TRUE(app.running()) << app.err();
      status = ask(home, c.binary, {"--status"});
      if (status != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(status, 0) << app.err();
    EXPECT_EQ(app.err().find("cannot use KDE input"), std::string::npos) << app.err();
    EXPECT_EQ(app.err().find("XWayland"), std::string::npos) << app.err();
    EXPECT_EQ(app.err().find("through KDE's remote-desktop portal") != std::string::npos,
              c.through_portal)
        << app.err();
    // Its window opens near the top left; the bottom-right corner is the
    // probe's.
    settle_at(c.x, c.y);
    probe->clear();
    ASSERT_EQ(ask(home, c.binary, {"--start"}), 0);
    EXPECT_TRUE(
        probe->wait_for_line("press left " + std::to_string(c.x) + " " + std::to_string(c.y)))
        << ::testing::PrintToString(probe->lines()) << app.err();
    ASSERT_EQ(ask(home, c.binary, {"--stop"}), 0);
    app.send(SIGTERM);
    EXPECT_EQ(app.wait_exit(std::chrono::seconds(10)), 0) << app.err();
  }
}

// Is anything the probe saw pressed not released again? Keys by their Qt
// key (KWin's repeat comes as release and press pairs), the left button.
bool probe_sees_held(const Lines& lines) {
  std::map<std::string, int> keys;
  for (const auto& l : lines) {
    const auto w = words(l);
    if (w.size() > 1 && w[0] == "key_press") ++keys[w[1]];
    if (w.size() > 1 && w[0] == "key_release") --keys[w[1]];
  }
  for (const auto& [key, held] : keys)
    if (held > 0) return true;
  return test::count_prefix(lines, "press left") > test::count_prefix(lines, "release left");
}

// An event of a macro file, `delay_ms` after the one before: a key's, or a
// left click's half at x, y.
std::string macro_key(const char* type, const char* key, int delay_ms) {
  return std::string(R"({"type": ")") + type + R"(", "delay_ms": )" + std::to_string(delay_ms) +
         R"(, "x": 0, "y": 0, "button": "", "pressed": false, "key": ")" + key +
         R"(", "dx": 0, "dy": 0, "fast_delay_ms": -1})";
}
std::string macro_click(int x, int y, bool pressed) {
  return R"({"type": "click", "delay_ms": 0, "x": )" + std::to_string(x) + R"(, "y": )" +
         std::to_string(y) + R"(, "button": "left", "pressed": )" + (pressed ? "true" : "false") +
         R"(, "key": "", "dx": 0, "dy": 0, "fast_delay_ms": -1})";
}

// The installed program killed (SIGKILL, which no handler catches) while it
// holds keys or the button: KWin keeps what a killed client's fake input
// pressed, so the guard, granted fake input by a desktop entry of its own,
// lets it go; a second later the probe has seen every press released.
TEST_F(KdeProgram, KilledWindowLeavesNothingHeld) {
  if (portal_run()) GTEST_SKIP() << "checked by the program itself";
  struct Case {
    const char* what;
    const char* settings;
    std::vector<std::string> start;
    const char* pressed;  // the probe's line once the run holds
    int x, y;             // where the runs act, on the probe (off the window)
  };
  const Case cases[] = {
      {"a macro holding Ctrl+Shift+A", "{}", {"--play", "Hold"}, "key_press 41 ", 1270, 790},
      {"clicks held 200 ms",
       R"({"action_type": "click", "interval_ms": 1, "interval_ms_click": 1, "hold_ms": 200,
           "repeat_mode": "infinite"})",
       {"--start"},
       "press left ",
       1260,
       780},
  };
  const std::string binary = (installed_prefix / "bin/corvalt").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ChildHome home(c.settings);
    fs::create_directories(home.dir / ".corvalt" / "macros");
    std::ofstream(home.dir / ".corvalt" / "macros" / "Hold.json")
        << R"({"name": "Hold", "move_threshold": 5, "exact": true, "events": [)"
        << macro_click(c.x, c.y, true) << ", " << macro_click(c.x, c.y, false) << ", "
        << macro_key("key_press", "ctrl", 100) << ", " << macro_key("key_press", "shift", 0) << ", "
        << macro_key("key_press", "a", 0) << ", " << macro_key("key_release", "a", 60000) << "]}";
    test::Corvalt app("", home, {.binary = binary, .env = kde_env()});
    std::optional<int> status;
    for (int i = 0; i < 100 && status != 0; ++i) {
      ASSERT_TRUE(app.running()) << app.err();
      status = ask(home, binary, {"--status"});
      if (status != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(status, 0) << app.err();
    // The macro's click gives the probe the keyboard, which the window took
    // when it opened.
    settle_at(c.x, c.y);
    probe->clear();
    ASSERT_EQ(ask(home, binary, c.start), 0) << app.err();
    ASSERT_TRUE(probe->wait_for([&](const Lines& l) {
      return std::any_of(l.begin(), l.end(),
                         [&](const std::string& line) { return line.rfind(c.pressed, 0) == 0; });
    })) << ::testing::PrintToString(probe->lines())
        << app.err();
    app.send(SIGKILL);
    ASSERT_TRUE(app.wait_exit().has_value());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(probe_sees_held(probe->lines())) << ::testing::PrintToString(probe->lines());
    EXPECT_EQ(app.err().find("may stay held"), std::string::npos) << app.err();
  }
}

TEST(KdeProgramForced, SaysInOneLineWhyKdeInputCannotStart) {
  if (portal_run()) GTEST_SKIP() << "checked by the program itself";
  test::ChildHome home;
  test::Corvalt app(
      "", home,
      {.args = {"--input", "kde"}, .env = {{"WAYLAND_DISPLAY", "/nonexistent/wayland-9"}}});
  EXPECT_EQ(app.wait_exit(std::chrono::seconds(10)), 1);
  const auto lines = test::lines_of(app.err());
  ASSERT_EQ(lines.size(), 1u) << app.err();
  EXPECT_NE(lines[0].find("Corvalt: cannot use KDE input: cannot connect to the Wayland display"),
            std::string::npos)
      << app.err();
}

// Runs a copy of this program, at a path no desktop file names, with the
// portal's half of the checks; waits for it.
int run_portal_copy(const std::string& self, const fs::path& dir) {
  const fs::path copy = dir / "unnamed-kde-test";
  fs::copy_file(self, copy, fs::copy_options::overwrite_existing);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv(kPortalRun, "1", 1);
    execl(copy.c_str(), copy.c_str(), "--gtest_filter=KdeInput.*", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace
}  // namespace corvalt

int main(int argc, char** argv) {
  // QtDBus wants an application object.
  QCoreApplication app(argc, argv);
  namespace fs = std::filesystem;
  const std::string self = fs::canonical("/proc/self/exe");
  return corvalt::test::compositor_test_main(
      argc, argv, "kwin_wayland",
      "kwin_wayland is not installed; the KDE input tests need it (scripts/install-deps --test "
      "installs it).",
      [&](std::string* error) -> std::shared_ptr<void> {
        // The copy uses the KWin its parent started.
        if (corvalt::portal_run()) return std::make_shared<int>(0);
        struct Desktop {
          corvalt::test::TempDir apps;
          corvalt::test::KwinServer kwin;
          std::shared_ptr<corvalt::InputService> user_devices;
        };
        auto desktop = std::make_shared<Desktop>();
        // The program installed as a user would, with the desktop file that
        // names it.
        corvalt::installed_prefix = desktop->apps.path() / "prefix";
        const std::string install = std::string(CORVALT_CMAKE) + " --install '" +
                                    CORVALT_BUILD_ROOT + "' --prefix '" +
                                    corvalt::installed_prefix.string() + "' >/dev/null";
        if (std::system(install.c_str()) != 0) {
          *error = "cannot install the program: " + install;
          return nullptr;
        }
        // The desktop file that grants this program, by its path, KWin's
        // fake input: found through XDG_DATA_DIRS, as an installed one is.
        const fs::path applications = desktop->apps.path() / "applications";
        fs::create_directories(applications);
        std::ofstream(applications / "corvalt-kde-test.desktop")
            << "[Desktop Entry]\nType=Application\nName=Corvalt KDE test\nExec=" << self
            << "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
        if (!desktop->kwin.start({.data_dirs = {desktop->apps.path().string(),
                                                (corvalt::installed_prefix / "share").string()}},
                                 error))
          return nullptr;
        std::cout << "KWin: " << corvalt::test::KwinServer::version() << std::endl;
        // The user's keyboard and mouse, there before the probe's window
        // opens and for the whole run.
        corvalt::KdeRoute route{};
        desktop->user_devices = corvalt::open_kde_input_service({}, error, &route);
        if (!desktop->user_devices) return nullptr;
        if (route != corvalt::KdeRoute::FakeInput) {
          *error = "KWin did not grant fake input through the desktop file";
          return nullptr;
        }
        corvalt::portal_run_status = corvalt::run_portal_copy(self, desktop->apps.path());
        // KWin starts the pointer at the screen's centre, and the copy may
        // leave it there, where the first check moves it: away from there,
        // so that the probe sees the move.
        desktop->user_devices->create_mouse()->set_position(5, 5);
        return desktop;
      });
}
