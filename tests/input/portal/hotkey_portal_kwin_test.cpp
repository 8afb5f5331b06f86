// The start/stop hotkey through the desktop's GlobalShortcuts portal, under a
// real headless KWin whose session bus starts xdg-desktop-portal and
// xdg-desktop-portal-kde on demand. Each test has a KWin of its own, with a
// fresh HOME, since KDE keeps every shortcut it was asked for there. The
// hotkey is pressed at the desktop through KWin's fake input, as a keyboard
// of the seat; a native Wayland window (the probe) has the focus.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "input/kde/fake_input.h"
#include "input/portal/global_shortcuts.h"
#include "storage/config.h"
#include "support/corvalt_child.h"
#include "support/fake_input.h"
#include "support/kwin_server.h"
#include "support/temp_home.h"
#include "ui/app.h"
#include "ui/widgets/kit_label.h"
#include "wayland_peers.h"

namespace corvalt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildHome;
using test::Corvalt;

// Runs the event loop until `done` holds, or the time is up.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A headless KWin of the test's own, with KWin's fake input for everyone on
// it (the test's key presses and Corvalt's run), and the test's keyboard.
class HotkeyPortal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(kwin_.start({.env = {{"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"}}}, &error))
        << error;
    keyboard_ = kde::FakeInput::open(nullptr);
    ASSERT_TRUE(keyboard_ && keyboard_->types_keys()) << "KWin gave no fake input";
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "KWin and its bus said:\n" << kwin_.log() << std::endl;
  }

  // Presses the keys of `codes` in order and lets them go in reverse.
  void press(const std::vector<std::uint32_t>& codes) {
    for (const auto code : codes) keyboard_->key(code, true);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) keyboard_->key(*it, false);
    keyboard_->settle();
  }

  // What the running Corvalt of `home` answers to --status, asked from the
  // same session.
  std::string status(const ChildHome& home) const {
    Corvalt client("", home, {.args = {"--status"}, .env = session_env(), .name = "status"});
    client.wait_exit(10s);
    return client.out() + client.err();
  }
  bool wait_status(const ChildHome& home, const std::string& want) const {
    std::string last;
    for (int i = 0; i < 100; ++i) {
      last = status(home);
      if (last == want) return true;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "--status said: " << last;
    return false;
  }

  // Corvalt's environment on this KWin: a native Wayland client of a KDE
  // session, on its bus.
  std::vector<std::pair<std::string, std::string>> session_env() const {
    return {{"WAYLAND_DISPLAY", kwin_.socket()},
            {"DBUS_SESSION_BUS_ADDRESS", kwin_.bus_address()},
            {"XDG_SESSION_TYPE", "wayland"},
            {"XDG_CURRENT_DESKTOP", "KDE"}};
  }

  // A key run of Corvalt, started and stopped by the hotkey of the
  // settings, pressed at the desktop (`keys`) while the probe has the
  // focus: the desktop answered with `described`.
  void check_hotkey_starts_and_stops(const std::string& hotkey_json,
                                     const std::vector<std::uint32_t>& keys,
                                     const std::string& described) {
    ChildHome home(R"({"action_type": "key", "key_to_press": ["x"], "interval_ms": 100,
                       "interval_ms_key": 100, "repeat_mode": "infinite", "hotkey": )" +
                   hotkey_json + "}");
    Corvalt corvalt("", home, {.env = session_env(), .name = "instance"});
    // The desktop's answer, which the card shows, is also said on standard
    // error: from then on the desktop holds the key.
    const std::string line = "Corvalt: the desktop holds the hotkey as " + described;
    QElapsedTimer timer;
    timer.start();
    while (corvalt.err().find(line) == std::string::npos) {
      ASSERT_TRUE(corvalt.running()) << corvalt.err();
      ASSERT_LT(timer.elapsed(), 30000) << corvalt.err();
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(wait_status(home, "stopped\n"));
    // A native Wayland window with the focus (start() waits for it), opened
    // after Corvalt's.
    test::ProbeClient probe;
    std::string error;
    ASSERT_TRUE(probe.start(CORVALT_WAYLAND_PROBE, &error)) << error;

    press(keys);
    ASSERT_TRUE(wait_status(home, "running key\n")) << corvalt.err();
    // The run types into the focused window; the hotkey never reached it.
    EXPECT_TRUE(probe.wait_for_line("key_press 58 x")) << ::testing::PrintToString(probe.lines());
    press(keys);
    EXPECT_TRUE(wait_status(home, "stopped\n")) << corvalt.err();
    for (const auto& l : probe.lines())
      EXPECT_EQ(l.find("key_press 1000035"), std::string::npos) << "F6 reached the window";
  }

  test::KwinServer kwin_;
  std::unique_ptr<kde::FakeInput> keyboard_;
};

TEST_F(HotkeyPortal, F6FromTheDesktopStartsAKeyRunAndStopsIt) {
  check_hotkey_starts_and_stops(R"(["f6"])", {KEY_F6}, "F6");
}

TEST_F(HotkeyPortal, CtrlAltKFromTheSettingsFileStartsAndStopsTheSame) {
  check_hotkey_starts_and_stops(R"(["ctrl", "alt", "k"])", {KEY_LEFTCTRL, KEY_LEFTALT, KEY_K},
                                "Ctrl+Alt+K");
}

// A hotkey the desktop cannot give (modifiers alone): the desktop assigns
// Corvalt no key, and the hotkey card says so and where to set one; Change
// asks again with the combination captured in the window. The
// window is this process's own, as a desktop user sees it, with a listener
// that hears no keys, as under Wayland.
TEST_F(HotkeyPortal, NoKeyAssignedIsSaidOnTheCardAndChangeAsksTheDesktopAgain) {
  for (const auto& [name, value] : session_env()) setenv(name.c_str(), value.c_str(), 1);
  test::TempHome home;
  fs::create_directories(home.path() / ".corvalt");
  std::ofstream(home.path() / ".corvalt" / "settings.json")
      << R"({"hotkey": ["ctrl", "shift", "alt"]})";
  auto input = std::make_shared<test::FakeInput>();
  input->fail_listening(true);
  App app(input);
  auto* combo = app.findChild<ui::KitLabel*>("hotkey_combo");
  auto* note = app.findChild<ui::KitLabel*>("hotkey_not_global");
  ASSERT_TRUE(combo && note);
  EXPECT_TRUE(note->text().startsWith("Asking the desktop")) << note->text().toStdString();
  ASSERT_TRUE(wait_until([&] { return combo->text() == "None assigned"; }))
      << combo->text().toStdString() << " / " << note->text().toStdString();
  EXPECT_EQ(note->text(), "No key assigned: set one in System Settings › Shortcuts › corvalt");

  // Change: the window captures Ctrl+Alt+K itself (no listener hears keys)
  // and asks the desktop again; KDE keeps its own choice, and says so.
  QAbstractButton* change = nullptr;
  for (auto* b : app.findChildren<QAbstractButton*>())
    if (b->accessibleName() == "Change hotkey") change = b;
  ASSERT_TRUE(change);
  change->click();
  const auto key = [&](int code, Qt::KeyboardModifiers held, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, code, held, text);
    QApplication::sendEvent(change, &press);
  };
  key(Qt::Key_Control, Qt::NoModifier);
  key(Qt::Key_Alt, Qt::ControlModifier);
  key(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, "\x0b");
  EXPECT_EQ(app.config().hotkey, (KeyCombo{"ctrl", "alt", "k"}));
  EXPECT_TRUE(note->text().startsWith("Asking the desktop to make CTRL+ALT+K global"))
      << note->text().toStdString();
  ASSERT_TRUE(wait_until([&] { return note->text().startsWith("The desktop decides"); }))
      << note->text().toStdString();
  EXPECT_EQ(note->text(),
            "The desktop decides the key: set it in System Settings › Shortcuts › corvalt");
  EXPECT_EQ(combo->text(), "None assigned");
}

}  // namespace
}  // namespace corvalt

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--gtest_list_tests") listing = true;
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  if (corvalt::test::KwinServer::find_kwin().empty() ||
      !std::filesystem::exists("/usr/share/xdg-desktop-portal/portals/kde.portal")) {
    std::cout << "SKIPPED: kwin_wayland or xdg-desktop-portal-kde is not installed "
                 "(scripts/install-deps --test installs them)"
              << std::endl;
    return 77;
  }
  corvalt::test::TempHome home;
  std::cout << "KWin: " << corvalt::test::KwinServer::version() << std::endl;
  // The window of the test that shows the card needs no display: the
  // portal is reached over the bus alone.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
