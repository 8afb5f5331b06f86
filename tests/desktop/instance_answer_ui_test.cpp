// The instance's answers over its real socket, with a client on a thread of
// its own: an answer that comes later than the client's time-out still
// arrives, as the instance says it is working meanwhile, while an instance
// that stops answering is still given up on in time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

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

}  // namespace
}  // namespace corvalt::desktop
