// The instance's answers over its real socket, with a client on a thread of
// its own: an answer that comes later than the client's time-out still
// arrives, as the instance says it is working meanwhile, while an instance
// that stops answering is still given up on in time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "client/command_line.h"
#include "client/instance_client.h"
#include "desktop/single_instance.h"
#include "support/temp_dir.h"

namespace corvalt::desktop {
namespace {

using Outcome = CommandReply::Outcome;

// What a client on its own thread got; the event loop runs meanwhile.
client::CommandResult ask_from_a_thread(const InstanceCommand& command, int timeout_ms,
                                        qint64* took_ms = nullptr) {
  client::CommandResult result;
  std::atomic<bool> done{false};
  QElapsedTimer clock;
  clock.start();
  std::thread asker([&] {
    result = client::send_command(command, timeout_ms);
    done = true;
  });
  while (!done && clock.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  asker.join();
  if (took_ms) *took_ms = clock.elapsed();
  return result;
}

TEST(InstanceAnswer, ALaterAnswerArrivesAndAStalledInstanceIsGivenUp) {
  test::TempDir runtime("runtime");
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  SingleInstance instance;
  ASSERT_EQ(instance.claim().role, InstanceRole::Primary);
  constexpr int kClientTimeoutMs = SingleInstance::kStillWorkingMs * 3 / 2;

  // Three times the client's time-out, with the event loop running: the
  // "wait" lines keep the client.
  instance.set_command_handler([](const InstanceCommand&, SingleInstance::Answer answer) {
    QTimer::singleShot(3 * kClientTimeoutMs, [answer] { answer({Outcome::Done, {}}); });
  });
  client::CommandResult r = ask_from_a_thread({CommandKind::Play, "Long"}, kClientTimeoutMs);
  EXPECT_EQ(r.delivery, client::CommandResult::Delivery::Answered);
  EXPECT_EQ(r.reply.outcome, Outcome::Done);

  // An answer dropped unsent (the window went first) says "closing" at
  // once, which the client takes as no Corvalt running.
  instance.set_command_handler([](const InstanceCommand&, SingleInstance::Answer) {});
  qint64 took = 0;
  r = ask_from_a_thread({CommandKind::Play, "Dropped"}, 10000, &took);
  EXPECT_EQ(r.delivery, client::CommandResult::Delivery::NotRunning);
  EXPECT_LT(took, 5000);

  // A window that stops answering sends no "wait": the time-out holds.
  instance.set_command_handler([](const InstanceCommand&, SingleInstance::Answer answer) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kClientTimeoutMs));
    answer({Outcome::Done, {}});
  });
  r = ask_from_a_thread({CommandKind::Stop, {}}, kClientTimeoutMs);
  EXPECT_EQ(r.delivery, client::CommandResult::Delivery::NoAnswer);
  unsetenv("XDG_RUNTIME_DIR");
}

// One window per user and display, whether a start or a command comes
// with XDG_RUNTIME_DIR or without it (a login shell, su, a cron job): each
// finds the first one.
TEST(InstanceAnswer, StartsAndCommandsWithAndWithoutARuntimeDirectoryMeetOneInstance) {
  test::TempDir runtime("runtime");
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  const auto use_runtime = [&](bool on) {
    if (on)
      setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  };
  for (const bool first_has_runtime : {true, false}) {
    SCOPED_TRACE(first_has_runtime ? "first with XDG_RUNTIME_DIR" : "first without it");
    use_runtime(first_has_runtime);
    auto first = std::make_unique<SingleInstance>();
    ASSERT_EQ(first->claim().role, InstanceRole::Primary);
    int shown = 0;
    first->set_activation_handler([&] { return ++shown, true; });
    first->set_command_handler([](const InstanceCommand&, SingleInstance::Answer answer) {
      answer({Outcome::Done, "stopped"});
    });

    use_runtime(!first_has_runtime);
    InstanceClaim second;
    std::atomic<bool> done{false};
    std::thread starter([&] {
      second = SingleInstance().claim();
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    starter.join();
    EXPECT_EQ(second.role, InstanceRole::Secondary);
    EXPECT_EQ(second.answer, InstanceAnswer::Shown);
    EXPECT_EQ(shown, 1);
    const auto status = ask_from_a_thread({CommandKind::Status, {}}, 5000);
    EXPECT_EQ(status.delivery, client::CommandResult::Delivery::Answered);
    EXPECT_EQ(status.reply.status, "stopped");

    first.reset();  // its sockets go with it
    EXPECT_EQ(ask_from_a_thread({CommandKind::Status, {}}, 5000).delivery,
              client::CommandResult::Delivery::NotRunning);
  }
  unsetenv("XDG_RUNTIME_DIR");
}

// Without XDG_RUNTIME_DIR the program names its own private directory
// before Qt looks for one, so Qt has nothing to warn about; one that is set
// stays.
TEST(InstanceAnswer, WithoutARuntimeDirectoryQtIsGivenThePrivateOneQuietly) {
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
  unsetenv("XDG_RUNTIME_DIR");
  settle_runtime_dir();
  const std::string run = std::string(std::getenv("HOME")) + "/.corvalt/run";
  ASSERT_TRUE(std::getenv("XDG_RUNTIME_DIR"));
  EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), run);
  EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString(), run);
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();

  setenv("XDG_RUNTIME_DIR", "/run/user/elsewhere", 1);
  settle_runtime_dir();
  EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), "/run/user/elsewhere");
  unsetenv("XDG_RUNTIME_DIR");
}

// A start refused by the window (it would record without the record panel)
// prints the window's line and fails, so that a script or shortcut knows.
TEST(InstanceAnswer, ARefusedStartPrintsWhyAndFails) {
  test::TempDir runtime("runtime");
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  SingleInstance instance;
  ASSERT_EQ(instance.claim().role, InstanceRole::Primary);
  instance.set_command_handler([](const InstanceCommand&, SingleInstance::Answer answer) {
    answer({Outcome::Refused, "No macro is loaded: use --play NAME"});
  });
  std::ostringstream out, err;
  std::atomic<int> code{-1};
  std::thread asker([&] {
    code = client::run_instance_command({CommandKind::Toggle, {}}, out, err);
  });
  while (code == -1) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  asker.join();
  EXPECT_EQ(code, client::kExitFailure);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "No macro is loaded: use --play NAME\n");
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace corvalt::desktop
