// Commands from the command line as the window carries them out: the run
// button shows what they did, the status follows the run, and a capture or
// an open overlay is handled as with the hotkey.
#include <gtest/gtest.h>
#include <QApplication>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app_support.h"
#include "held_listing.h"
#include "model/instance_command.h"
#include "storage/macro_library.h"
#include "theme/colors.h"
#include "ui/hotkey_bridge.h"
#include "ui/macro/macro_panel.h"
#include "ui/overlays/overlay_host.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_label.h"

namespace corvalt {
namespace {

using namespace corvalt::test;

// The reply, which for these commands comes before handle_command returns.
CommandReply send(App& app, CommandKind kind, std::string name = {}) {
  std::optional<CommandReply> reply;
  app.handle_command({kind, std::move(name)}, [&](const CommandReply& r) { reply = r; });
  EXPECT_TRUE(reply);
  return reply.value_or(CommandReply{});
}

std::string status_of(App& app) {
  return send(app, CommandKind::Status).status;
}

TEST(AppCommand, StartAndStopShowOnTheRunButtonAndInTheStatus) {
  auto app = make_app();
  peer(*app).cfg().key_to_press = {"x"};
  peer(*app).choose_action(ActionKind::Key);
  interval_entry(*app)->setText("20");
  spin(50);
  EXPECT_EQ(status_of(*app), "stopped");

  EXPECT_EQ(send(*app, CommandKind::Start).outcome, CommandReply::Outcome::Done);
  // Carried out before the answer, not posted.
  EXPECT_TRUE(peer(*app).runner().running());
  EXPECT_EQ(run_button(*app)->text(), "Stop");
  EXPECT_EQ(run_button(*app)->fill(), qc(RED));
  EXPECT_EQ(status_of(*app), "running key");
  send(*app, CommandKind::Start);  // already running: still running
  EXPECT_TRUE(peer(*app).runner().running());

  // The window shows another action now; the status names the run's.
  peer(*app).choose_action(ActionKind::Wiggle);
  EXPECT_EQ(status_of(*app), "running key");

  send(*app, CommandKind::Stop);
  EXPECT_FALSE(peer(*app).runner().running());
  EXPECT_EQ(run_button(*app)->text(), "Start");
  EXPECT_EQ(status_of(*app), "stopped");
  send(*app, CommandKind::Stop);  // nothing runs: nothing starts
  EXPECT_FALSE(peer(*app).runner().running());
}

TEST(AppCommand, StatusNamesTheOptionsInForce) {
  auto app = make_app();
  peer(*app).cfg().key_to_press = {"x"};
  peer(*app).cfg().random_offset_ms = 5;
  peer(*app).choose_action(ActionKind::Key);
  interval_entry(*app)->setText("20");
  send(*app, CommandKind::Start);
  EXPECT_EQ(status_of(*app), "running key (\u00b15 ms)");
  send(*app, CommandKind::Stop);
  EXPECT_EQ(status_of(*app), "stopped");
}

TEST(AppCommand, ToggleInTheMacroActionRecordsAsTheHotkeyDoes) {
  auto app = make_app();
  peer(*app).choose_action(ActionKind::Macro);
  button_named(*app, "Record New")->click();
  spin(50);
  ASSERT_EQ(run_button(*app)->text(), "Record");

  send(*app, CommandKind::Toggle);
  EXPECT_EQ(status_of(*app), "recording");
  EXPECT_EQ(send(*app, CommandKind::Start).outcome, CommandReply::Outcome::Done);
  EXPECT_EQ(status_of(*app), "recording");  // start while recording changes nothing
  ASSERT_TRUE(wait_until([&] { return !peer(*app).run().record_starting(); }));
  send(*app, CommandKind::Stop);
  EXPECT_EQ(status_of(*app), "stopped");
  EXPECT_FALSE(peer(*app).run().recording());
}

TEST(AppCommand, ACommandEndsACaptureAndWorksWithAnOverlayOpen) {
  auto app = make_app();
  peer(*app).cfg().key_to_press = {"x"};
  peer(*app).choose_action(ActionKind::Key);
  interval_entry(*app)->setText("20");
  hotkey_label(*app)->parentWidget()->findChild<ui::KitButton*>()->click();
  ASSERT_TRUE(peer(*app).bridge().capturing());

  send(*app, CommandKind::Start);
  // The capture is over, as its Cancel would end it, so the run's own keys
  // cannot become the hotkey; the card shows the hotkey again.
  EXPECT_FALSE(peer(*app).bridge().capturing());
  EXPECT_EQ(hotkey_label(*app)->text(), "F6");
  EXPECT_TRUE(peer(*app).runner().running());
  EXPECT_EQ(app->config().hotkey, KeyCombo{"f6"});

  peer(*app).overlays().show_help();
  ASSERT_TRUE(peer(*app).overlays().overlay());
  send(*app, CommandKind::Toggle);
  EXPECT_FALSE(peer(*app).runner().running());
  EXPECT_TRUE(peer(*app).overlays().overlay());  // the overlay stays as it was
}

// `play NAME` of a macro whose file the window has not read yet answers
// once the listing, on its worker, has read it; the window answers other
// commands meanwhile, and an unknown name still changes nothing.
TEST(AppCommand, PlayWaitsForTheListingThatFindsTheMacro) {
  auto app = make_app();
  const auto dir = std::filesystem::path(std::getenv("HOME")) / ".corvalt" / "macros";
  std::filesystem::create_directories(dir);
  // Written by another program: this one has not listed it. Its one move
  // waits long enough for the status to see the playback.
  std::ofstream(dir / "tap.json") << macro_text(
      SavedMacro{"Tap",
                 {EventRecord::from_event(
                     {.kind = EventKind::Move, .delay_ms = 3000, .x = 1200, .y = 1000})}});
  test::HeldListing held("tap.json");
  auto nope = std::make_shared<std::optional<CommandReply>>();
  auto tap = std::make_shared<std::optional<CommandReply>>();
  app->handle_command({CommandKind::Play, "Nope"}, [nope](const CommandReply& r) { *nope = r; });
  app->handle_command({CommandKind::Play, "Tap"}, [tap](const CommandReply& r) { *tap = r; });
  ASSERT_TRUE(wait_until([&] { return held.reached(); }));
  EXPECT_FALSE(*nope);
  EXPECT_FALSE(*tap);
  EXPECT_EQ(status_of(*app), "stopped");

  held.release();
  ASSERT_TRUE(wait_until([&] { return *nope && *tap; }));
  EXPECT_EQ((*nope)->outcome, CommandReply::Outcome::UnknownMacro);
  EXPECT_EQ((*tap)->outcome, CommandReply::Outcome::Done);
  EXPECT_TRUE(wait_until([&] { return status_of(*app) == "playing Tap"; }));
  send(*app, CommandKind::Stop);
  EXPECT_EQ(status_of(*app), "stopped");
  std::filesystem::remove_all(dir);
}

// `play NAME` of a macro large enough to be read on a worker: while it
// loads the run counts as started (the status says so, the button reads
// Stop), and a stop of any kind cancels it: nothing plays once the file is
// in, and the hotkey's stop does not start a recording.
TEST(AppCommand, APlayStillLoadingCountsAsStartedAndAnyStopCancelsIt) {
  const auto dir = std::filesystem::path(std::getenv("HOME")) / ".corvalt" / "macros";
  struct Case {
    const char* what;
    std::function<void(App&)> stop;
  };
  const Case cases[] = {
      {"--stop", [](App& app) { send(app, CommandKind::Stop); }},
      {"--toggle", [](App& app) { send(app, CommandKind::Toggle); }},
      {"the hotkey", [](App& app) { peer(app).do_toggle(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = make_app();
    std::filesystem::create_directories(dir);
    EventList events;
    for (int i = 0; i < 4000; ++i)
      events.push_back(EventRecord::from_event(
          {.kind = EventKind::Move, .delay_ms = 1000, .x = 1200 + i % 7, .y = 1000}));
    std::ofstream(dir / "big.json") << macro_text(SavedMacro{"Big", std::move(events)});

    std::optional<CommandReply> reply;
    app->handle_command({CommandKind::Play, "Big"}, [&](const CommandReply& r) { reply = r; });
    ASSERT_TRUE(wait_until([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->outcome, CommandReply::Outcome::Done);
    ASSERT_FALSE(peer(*app).runner().running()) << "the file was read at once: too small";
    EXPECT_EQ(status_of(*app), "playing Big");
    EXPECT_EQ(run_button(*app)->text(), "Stop");
    EXPECT_EQ(send(*app, CommandKind::Start).outcome, CommandReply::Outcome::Done);
    EXPECT_EQ(status_of(*app), "playing Big") << "a start while it loads changes nothing";

    c.stop(*app);
    EXPECT_EQ(status_of(*app), "stopped");
    EXPECT_NE(run_button(*app)->text(), "Stop");
    // The load completes; nothing plays, nothing records.
    auto* panel = app->findChild<macro::MacroPanel*>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(wait_until([&] { return panel->events().size() == 4000u; }, 30000));
    spin(100);
    EXPECT_FALSE(peer(*app).runner().running());
    EXPECT_FALSE(peer(*app).run().recording());
    EXPECT_EQ(status_of(*app), "stopped");
    EXPECT_EQ(run_button(*app)->text(), "Start");
    app.reset();
    std::filesystem::remove_all(dir);
  }
}

// In the Macro action with nothing loaded and the record panel closed, a
// start from the command line would record whatever the user types next:
// it is refused with a line saying what to do. The window's own button
// still records, as before.
TEST(AppCommand, AStartThatWouldRecordIsRefusedFromTheCommandLine) {
  auto app = make_app();
  peer(*app).choose_action(ActionKind::Macro);
  spin(50);
  ASSERT_EQ(run_button(*app)->text(), "Record");
  for (const CommandKind kind : {CommandKind::Start, CommandKind::Toggle}) {
    const CommandReply reply = send(*app, kind);
    EXPECT_EQ(reply.outcome, CommandReply::Outcome::Refused);
    EXPECT_EQ(reply.status, "No macro is loaded: use --play NAME, or pick the macro in the window");
    EXPECT_EQ(status_of(*app), "stopped");
    EXPECT_FALSE(peer(*app).run().recording());
  }
  peer(*app).do_toggle();  // the run button or the hotkey
  EXPECT_EQ(status_of(*app), "recording");
  ASSERT_TRUE(wait_until([&] { return !peer(*app).run().record_starting(); }));
  send(*app, CommandKind::Stop);
  EXPECT_EQ(status_of(*app), "stopped");
}

}  // namespace
}  // namespace corvalt
