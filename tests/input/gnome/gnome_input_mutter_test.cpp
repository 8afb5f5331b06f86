// The GNOME input service against a real headless mutter on a session bus of
// its own, checked by what a native client of that compositor (the probe)
// receives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "engine/auto_action.h"
#include "input/gnome/gnome_input_service.h"
#include "support/corvalt_child.h"
#include "support/mutter_server.h"
#include "wayland_peers.h"

namespace corvalt {
namespace {

using test::count_prefix;
using test::words;
using Lines = std::vector<std::string>;

std::shared_ptr<InputService> open_service() {
  std::string error;
  auto input = open_gnome_input_service({.allow_portal = false}, &error);
  EXPECT_TRUE(input) << error;
  return input;
}

// Moves to a point start from the monitor's corner, pushed against, where no
// earlier move of the run placed the pointer: the checks that move it test
// that too.
class GnomeInput : public test::ProbedInput {
 protected:
  std::shared_ptr<InputService> open_service() override { return corvalt::open_service(); }
};

TEST_F(GnomeInput, ClickRunsClickTheirCountWithTheirButton) {
  EXPECT_FALSE(mouse_->reads_position());
  check_click_runs();
}

TEST_F(GnomeInput, KeyCombinationPressesInOrderAndReleasesInReverse) {
  check_key_combination();
}

TEST_F(GnomeInput, TypesWhatTheLayoutHasAndRefusesTheRestInWords) {
  const std::u32string refused = check_typing(U"é€ßäq!Z");
  EXPECT_GE(refused.size(), 1u);  // the US layout has no é
  EXPECT_EQ(refused.find_first_of(U"q!Z"), std::u32string::npos);
}

TEST_F(GnomeInput, MacroPlaysBackExactAndFast) {
  check_macro_playback();
}

TEST_F(GnomeInput, StoppingLeavesNothingHeld) {
  check_stop_leaves_nothing_held();
}

TEST_F(GnomeInput, WiggleFollowsItsPathAndEndsWhereItStarted) {
  check_wiggle();
}

TEST_F(GnomeInput, ReleasesAKeyPressedUnderAnotherLevel) {
  check_release_by_another_level();
}

// Motion is relative here: a fixed-point click after the user moved the
// pointer must not land offset by the user's move.
TEST_F(GnomeInput, FixedPointClicksLandThereWhateverTheUserMoves) {
  auto user = corvalt::open_service();
  ASSERT_TRUE(user);
  auto user_mouse = user->create_mouse();
  probe->clear();
  AutoAction action(*input_);
  action.start(RunRequest{.action = ActionKind::Click,
                          .interval_ms = 1500,
                          .count = 2,
                          .fixed_point = Point{300, 200}});
  ASSERT_TRUE(probe->wait_for_line("release left 300 200"))
      << ::testing::PrintToString(probe->lines());
  user_mouse->move_by(60, 40);
  ASSERT_TRUE(probe->wait_for_line("move 360 240")) << ::testing::PrintToString(probe->lines());
  ASSERT_TRUE(probe->wait_for([](const Lines& l) { return count_prefix(l, "release left") == 2; }))
      << ::testing::PrintToString(probe->lines());
  EXPECT_EQ(count_prefix(probe->lines(), "press left 300 200"), 2u)
      << ::testing::PrintToString(probe->lines());
  action.wait_idle(5000);
}

TEST(GnomeService, SaysWhyItCannotStartAndThatItCannotListen) {
  auto input = open_service();
  ASSERT_TRUE(input);
  EXPECT_THROW(input->listen_keyboard({}), InputError);
  EXPECT_THROW(input->listen_mouse({}), InputError);
  EXPECT_FALSE(input->can_tell_own_pointer_moves());

  struct Case {
    const char* variable;
    const char* value;
    const char* says;
  };
  for (const Case c :
       {Case{"WAYLAND_DISPLAY", "corvalt-no-such-display", "cannot connect to the Wayland display"},
        Case{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus",
             "cannot connect to the session bus"}}) {
    SCOPED_TRACE(c.variable);
    const std::string saved = std::getenv(c.variable);
    setenv(c.variable, c.value, 1);
    std::string error;
    EXPECT_FALSE(open_gnome_input_service({.allow_portal = false}, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    setenv(c.variable, saved.c_str(), 1);
  }
}

TEST(GnomeSession, IsGnomeWithAWaylandDisplay) {
  struct Case {
    const char* desktop;
    const char* wayland;
    bool gnome;
  };
  const std::string saved_desktop = std::getenv("XDG_CURRENT_DESKTOP") ?: "";
  const std::string saved_wayland = std::getenv("WAYLAND_DISPLAY") ?: "";
  for (const Case c : {Case{"GNOME", "wayland-0", true}, Case{"ubuntu:GNOME", "wayland-0", true},
                       Case{"GNOME-Flashback:GNOME", "wayland-0", true}, Case{"GNOME", "", false},
                       Case{"KDE", "wayland-0", false}, Case{"XGNOME", "wayland-0", false}}) {
    SCOPED_TRACE(std::string(c.desktop) + " / " + c.wayland);
    setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
    setenv("WAYLAND_DISPLAY", c.wayland, 1);
    EXPECT_EQ(gnome_wayland_session(), c.gnome);
  }
  setenv("XDG_CURRENT_DESKTOP", saved_desktop.c_str(), 1);
  setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
}

// The portal's restore token stands for the user's approval: only the user
// may read it, whatever the umask.
TEST(PortalToken, IsKeptForTheUserAlone) {
  const std::filesystem::path dir = std::filesystem::path(std::getenv("HOME")) / ".corvalt-token";
  const auto file = dir / "remote-desktop-token";
  EXPECT_EQ(portal::read_restore_token(file), "");
  umask(022);
  portal::store_restore_token(file, "first-token");
  portal::store_restore_token(file, "second-token");
  EXPECT_EQ(portal::read_restore_token(file), "second-token");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no leftovers
}

// The real binary: GNOME input in a GNOME Wayland session with a native
// window; a clear reason when GNOME input is forced and cannot start.
TEST(GnomeProgram, ChoosesGnomeInputAndSaysWhyWhenItCannot) {
  test::ChildHome home;
  const std::vector<std::pair<std::string, std::string>> gnome_env{
      {"WAYLAND_DISPLAY", std::getenv("WAYLAND_DISPLAY")}, {"XDG_CURRENT_DESKTOP", "GNOME"}};
  {
    test::Corvalt app("", home, {.env = gnome_env});
    // Up once it answers on its command channel.
    std::optional<int> status;
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(app.running()) << app.err();
      test::Corvalt status_child("", home,
                                 {.args = {"--status"}, .env = gnome_env, .name = "status"});
      status = status_child.wait_exit(std::chrono::seconds(5));
      if (status == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(status, 0) << app.err();
    EXPECT_EQ(app.err().find("cannot use GNOME input"), std::string::npos) << app.err();
    EXPECT_EQ(app.err().find("XWayland"), std::string::npos) << app.err();
    app.send(SIGTERM);
    EXPECT_EQ(app.wait_exit(std::chrono::seconds(10)), 0) << app.err();
  }
  test::Corvalt app(
      "", home,
      {.args = {"--input", "gnome"}, .env = {{"WAYLAND_DISPLAY", "corvalt-no-such-display"}}});
  EXPECT_EQ(app.wait_exit(std::chrono::seconds(10)), 1);
  EXPECT_NE(
      app.err().find("Corvalt: cannot use GNOME input: cannot connect to the Wayland display"),
      std::string::npos)
      << app.err();
}

// A desktop portal on the test's bus that holds every call until the test
// lets it answer: the portal of a desktop that starts it on demand, as
// slowly as the test likes. Let go, it answers as a portal without remote
// desktop (the program then uses mutter's own interface), or as one that
// offers remote desktop and refuses every session.
class HeldPortal : public QDBusVirtualObject {
 public:
  enum class Answer { none_yet, no_remote_desktop, refuses_sessions };

  HeldPortal()
      : bus_(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                           "corvalt-held-portal")) {
    // Calls are handled on a thread with an event loop of its own.
    thread_.start();
    moveToThread(&thread_);
    bus_.registerVirtualObject("/org/freedesktop/portal/desktop", this);
    registered_ = bus_.registerService("org.freedesktop.portal.Desktop");
  }
  ~HeldPortal() override {
    bus_.unregisterService("org.freedesktop.portal.Desktop");
    bus_.unregisterObject("/org/freedesktop/portal/desktop");
    QDBusConnection::disconnectFromBus("corvalt-held-portal");
    thread_.quit();
    thread_.wait();
  }
  bool registered() const { return registered_; }

  std::size_t calls() {
    std::lock_guard lock(mu_);
    return held_.size() + answered_;
  }
  void let_go(Answer answer) {
    std::vector<QDBusMessage> held;
    {
      std::lock_guard lock(mu_);
      answer_ = answer;
      held.swap(held_);
    }
    for (const QDBusMessage& call : held) reply(call, answer);
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    // Only remote desktop waits: the toolkit's own questions (its settings)
    // are answered at once, as by a portal without them.
    const QString asked = message.interface() == "org.freedesktop.DBus.Properties"
                              ? message.arguments().value(0).toString()
                              : message.interface();
    if (asked != "org.freedesktop.portal.RemoteDesktop") {
      reply(message, Answer::no_remote_desktop);
      return true;
    }
    Answer answer;
    {
      std::lock_guard lock(mu_);
      answer = answer_;
      if (answer == Answer::none_yet) {
        held_.push_back(message);
        return true;
      }
      ++answered_;
    }
    reply(message, answer);
    return true;
  }

 private:
  void reply(const QDBusMessage& call, Answer answer) {
    if (answer == Answer::refuses_sessions && call.member() == "Get")
      bus_.send(call.createReply(QVariant::fromValue(QDBusVariant(2u))));
    else
      bus_.send(call.createErrorReply("org.freedesktop.portal.Error.NotAllowed", "not here"));
  }

  QDBusConnection bus_;
  QThread thread_;
  bool registered_ = false;
  std::mutex mu_;
  Answer answer_ = Answer::none_yet;
  std::vector<QDBusMessage> held_;
  std::size_t answered_ = 0;
};

// The real binary while GNOME's portal takes its time: the window answers
// at once, a start asked for meanwhile runs once the input is open (what the
// probe, a client of the compositor, receives), and an open that fails
// refuses that start with the reason.
TEST(GnomeProgram, AnswersBeforeTheInputIsOpenAndStartsTheRunOnceItIs) {
  // Three left clicks away from the window (which opens at the top left or
  // in the middle).
  test::ChildHome home(R"({"action_type": "click", "click_at_point": true, "click_point_x": 1000,
    "click_point_y": 700, "repeat_mode": "fixed", "repeat_count": 3, "interval_ms": 100})");
  const std::vector<std::pair<std::string, std::string>> gnome_env{
      {"WAYLAND_DISPLAY", std::getenv("WAYLAND_DISPLAY")}, {"XDG_CURRENT_DESKTOP", "GNOME"}};
  int commands = 0;
  const auto command = [&](const char* word) {
    return std::make_unique<test::Corvalt>(
        "", home,
        test::ChildOptions{
            .args = {word}, .env = gnome_env, .name = "command" + std::to_string(++commands)});
  };
  for (const auto answer :
       {HeldPortal::Answer::no_remote_desktop, HeldPortal::Answer::refuses_sessions}) {
    const bool opens = answer == HeldPortal::Answer::no_remote_desktop;
    SCOPED_TRACE(opens ? "the portal has no remote desktop" : "the portal refuses sessions");
    HeldPortal portal;
    ASSERT_TRUE(portal.registered());
    test::Corvalt app("", home, {.env = gnome_env});
    std::optional<int> status;
    for (int i = 0; i < 100 && status != 0; ++i) {
      ASSERT_TRUE(app.running()) << app.err();
      status = command("--status")->wait_exit(std::chrono::seconds(5));
      if (status != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(status, 0) << app.err();
    // The open waits in the portal, which has answered nothing yet.
    for (int i = 0; i < 100 && portal.calls() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(portal.calls(), 0u);
    test::ProbedInput::probe->clear();
    auto start = command("--start");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(start->running()) << "the start is answered once the input has opened";
    EXPECT_EQ(count_prefix(test::ProbedInput::probe->lines(), "press "), 0u);
    portal.let_go(answer);
    const auto started = start->wait_exit(std::chrono::seconds(10));
    if (opens) {
      EXPECT_EQ(started, 0) << start->err() << app.err();
      ASSERT_TRUE(test::ProbedInput::probe->wait_for([](const Lines& lines) {
        return count_prefix(lines, "release left") >= 3;
      })) << ::testing::PrintToString(test::ProbedInput::probe->lines());
      EXPECT_EQ(count_prefix(test::ProbedInput::probe->lines(), "press left"), 3u);
    } else {
      EXPECT_NE(started, 0);
      EXPECT_NE(start->err().find("cannot click or type on this display"), std::string::npos)
          << start->err() << app.err();
      EXPECT_NE(start->err().find("the portal"), std::string::npos) << start->err();
      EXPECT_NE(app.err().find("cannot use GNOME input"), std::string::npos) << app.err();
      EXPECT_EQ(count_prefix(test::ProbedInput::probe->lines(), "press "), 0u);
    }
    app.send(SIGTERM);
    EXPECT_EQ(app.wait_exit(std::chrono::seconds(10)), 0) << app.err();
  }
}

}  // namespace
}  // namespace corvalt

int main(int argc, char** argv) {
  // QtDBus wants an application object.
  QCoreApplication app(argc, argv);
  return corvalt::test::compositor_test_main(
      argc, argv, "mutter",
      "mutter is not installed; the GNOME input tests need it (scripts/install-deps --test "
      "installs it).",
      [](std::string* error) -> std::shared_ptr<void> {
        // The user's keyboard and mouse, there before the probe's window
        // opens: a remote-desktop session of its own, open for the whole run.
        struct Desktop {
          corvalt::test::MutterServer mutter;
          std::shared_ptr<corvalt::InputService> user_devices;
        };
        auto desktop = std::make_shared<Desktop>();
        if (!desktop->mutter.start(error)) return nullptr;
        std::cout << "mutter: " << corvalt::test::MutterServer::version() << std::endl;
        desktop->user_devices = corvalt::open_gnome_input_service({.allow_portal = false}, error);
        if (!desktop->user_devices) return nullptr;
        return desktop;
      });
}
