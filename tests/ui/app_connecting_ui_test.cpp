// A window whose input service still opens in the background: the run
// button says so, one run asked for meanwhile waits (the last asked for) and
// starts once the service is open, and a service that cannot open is said
// in the window and to the command that waits.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <memory>
#include <optional>

#include "app_support.h"
#include "input/deferred_input_service.h"
#include "model/instance_command.h"
#include "support/fake_input.h"
#include "ui/widgets/kit_button.h"

namespace corvalt {
namespace {

using namespace corvalt::test;
using Outcome = CommandReply::Outcome;

// A command whose answer may come later.
struct Sent {
  std::shared_ptr<std::optional<CommandReply>> reply =
      std::make_shared<std::optional<CommandReply>>();
  bool answered() const { return reply->has_value(); }
};

Sent send_later(App& app, CommandKind kind) {
  Sent sent;
  app.handle_command({kind, {}}, [reply = sent.reply](const CommandReply& r) { *reply = r; });
  return sent;
}

std::string status_of(App& app) {
  return send_later(app, CommandKind::Status).reply->value_or(CommandReply{}).status;
}

std::unique_ptr<App> connecting_key_window(const std::shared_ptr<DeferredInputService>& input) {
  auto app = make_app(input);
  peer(*app).cfg().key_to_press = {"x"};
  peer(*app).choose_action(ActionKind::Key);
  interval_entry(*app)->setText("20");
  return app;
}

TEST(AppConnecting, ARunAskedForWhileConnectingStartsOnceTheServiceIsOpen) {
  auto input = std::make_shared<DeferredInputService>();
  auto app = connecting_key_window(input);
  EXPECT_EQ(run_button(*app)->text(), "Connecting to the desktop…");
  EXPECT_EQ(status_of(*app), "stopped");

  // A start waits, shown as started; a stop drops it and answers both.
  Sent first = send_later(*app, CommandKind::Start);
  EXPECT_FALSE(first.answered());
  EXPECT_EQ(run_button(*app)->text(), "Stop");
  EXPECT_EQ(status_of(*app), "running key");
  Sent stop = send_later(*app, CommandKind::Stop);
  ASSERT_TRUE(stop.answered());
  ASSERT_TRUE(first.answered());
  EXPECT_EQ((*first.reply)->outcome, Outcome::Done);
  EXPECT_EQ(run_button(*app)->text(), "Connecting to the desktop…");

  // The button's press waits too; a start command then keeps that run.
  run_button(*app)->click();
  spin(20);
  EXPECT_EQ(run_button(*app)->text(), "Stop");
  Sent start = send_later(*app, CommandKind::Start);
  EXPECT_EQ(run_button(*app)->text(), "Stop");

  auto fake = std::make_shared<FakeInput>();
  EXPECT_EQ(fake->keyboard_listeners_started(), 0);
  input->open_with(fake);
  ASSERT_TRUE(wait_until([&] { return start.answered(); }));
  EXPECT_EQ((*start.reply)->outcome, Outcome::Done);
  EXPECT_TRUE(peer(*app).runner().running());
  EXPECT_TRUE(fake->wait_for(CallKind::KeyDown, 2, std::chrono::seconds(5)));
  // The hotkey listens on the service that opened.
  EXPECT_TRUE(fake->keyboard_listening());
  EXPECT_EQ(run_button(*app)->text(), "Stop");
  send_later(*app, CommandKind::Stop);
  EXPECT_FALSE(peer(*app).runner().running());
  EXPECT_EQ(run_button(*app)->text(), "Start");
}

TEST(AppConnecting, AServiceThatCannotOpenIsSaidInTheWindowAndToTheCommand) {
  auto input = std::make_shared<DeferredInputService>();
  auto app = connecting_key_window(input);
  Sent start = send_later(*app, CommandKind::Start);
  input->fail("the portal refused a remote-desktop session");
  ASSERT_TRUE(wait_until([&] { return start.answered(); }));
  EXPECT_EQ((*start.reply)->outcome, Outcome::Refused);
  EXPECT_NE((*start.reply)->status.find("the portal refused"), std::string::npos)
      << (*start.reply)->status;
  EXPECT_EQ(run_button(*app)->text(), "Cannot click or type here");
  auto* box = app->findChild<QMessageBox*>("inputFailedBox");
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->text().contains("the portal refused")) << box->text().toStdString();
  box->close();

  // Later starts are refused at once, with the reason; the button shows it
  // again.
  Sent again = send_later(*app, CommandKind::Start);
  ASSERT_TRUE(again.answered());
  EXPECT_EQ((*again.reply)->outcome, Outcome::Refused);
  run_button(*app)->click();
  ASSERT_TRUE(wait_until([&] {
    auto* shown = app->findChild<QMessageBox*>("inputFailedBox");
    return shown && shown->isVisible();
  }));
  EXPECT_FALSE(peer(*app).runner().running());
}

}  // namespace
}  // namespace corvalt
