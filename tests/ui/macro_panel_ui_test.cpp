// The macro panel in the real window on a test X server: recording with the
// real listeners, saving to a temporary home, playback seen at the X
// server, editing, deleting, the per-action delays, and the run button's
// own clicks kept out of runs and recordings.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app_support.h"
#include "engine/auto_action.h"
#include "held_listing.h"
#include "input/macro_recorder.h"
#include "model/instance_command.h"
#include "storage/config.h"
#include "storage/macro_library.h"
#include "storage/macro_read.h"
#include "support/timing_passes.h"
#include "support/x_observer.h"
#include "theme/colors.h"
#include "ui/bidi_text.h"
#include "ui/macro/action_delay_list.h"
#include "ui/macro/macro_events.h"
#include "ui/macro/macro_panel.h"
#include "ui/overlays/overlay_host.h"
#include "ui/overlays/saved_macros_overlay.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_check_box.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/option_menu.h"

// Last: its macros clash with the headers above.

namespace corvalt {
namespace {

namespace fs = std::filesystem;
using macro::MacroPanel;
using test::ObservedEvent;
using test::peer;
using test::qc;
using test::spin;
using test::wait_until;
using test::XObserver;
using Kind = ObservedEvent::Kind;

fs::path macro_dir() {
  return fs::path(std::getenv("HOME")) / ".corvalt" / "macros";
}

std::shared_ptr<EventRecord> ev(MacroEvent e) {
  return EventRecord::from_event(e);
}
std::shared_ptr<EventRecord> click_at(int x, int y, bool pressed, std::int64_t delay) {
  return ev({.kind = EventKind::Click,
             .delay_ms = delay,
             .x = x,
             .y = y,
             .button = MouseButton::Left,
             .pressed = pressed});
}
std::shared_ptr<EventRecord> key_ev(EventKind kind, const char* key, std::int64_t delay) {
  return ev({.kind = kind, .delay_ms = delay, .key = key});
}
std::shared_ptr<EventRecord> scroll_at(int x, int y, int dy, std::int64_t delay) {
  return ev({.kind = EventKind::Scroll, .delay_ms = delay, .x = x, .y = y, .dy = dy});
}
std::shared_ptr<EventRecord> move_to(int x, int y, std::int64_t delay) {
  return ev({.kind = EventKind::Move, .delay_ms = delay, .x = x, .y = y});
}

// Away from the window (at 0, 0 and at most 430 × 650).
constexpr int kFarX = 900, kFarY = 700;

// The real input service with a mouse listener that fails or starts slowly.
class ListenerTrouble : public InputService {
 public:
  // `no_keyboard`: the keyboard cannot be heard either, as under Wayland.
  ListenerTrouble(std::shared_ptr<InputService> real, int delay_ms, bool fail,
                  bool no_keyboard = false)
      : real_(std::move(real)), delay_ms_(delay_ms), fail_(fail), no_keyboard_(no_keyboard) {}
  std::unique_ptr<SyntheticMouse> create_mouse() override { return real_->create_mouse(); }
  std::unique_ptr<SyntheticKeyboard> create_keyboard() override { return real_->create_keyboard(); }
  std::unique_ptr<Listener> listen_keyboard(KeyboardHandlers h) override {
    if (no_keyboard_) throw InputError("a client cannot listen to the keyboard here");
    return real_->listen_keyboard(std::move(h));
  }
  std::unique_ptr<Listener> listen_mouse(MouseHandlers h) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
    if (fail_) throw InputError("the RECORD extension is missing");
    return real_->listen_mouse(std::move(h));
  }

 private:
  std::shared_ptr<InputService> real_;
  int delay_ms_;
  bool fail_;
  bool no_keyboard_;
};

class MacroUi : public test::AppWindowTest {
 protected:
  static void SetUpTestSuite() {
    keyboard_ = test::shared_input()->create_keyboard();
    mouse_ = test::shared_input()->create_mouse();
  }
  static void TearDownTestSuite() {
    keyboard_.reset();
    mouse_.reset();
  }
  void SetUp() override {
    AppWindowTest::SetUp();
    fs::remove_all(macro_dir());
  }

  void open_macro(Config cfg = Config{},
                  std::shared_ptr<InputService> input = test::shared_input()) {
    cfg.action_type = ActionKind::Macro;
    save_config(cfg);
    app_ = std::make_unique<App>(std::move(input));
    app_->move(0, 0);
    app_->show();
    ASSERT_TRUE(wait_until([&] {
      app_->activateWindow();
      return app_->isActiveWindow();
    }));
    spin(20);
    panel_ = app_->findChild<MacroPanel*>("macro_panel");
    ASSERT_TRUE(panel_);
    ASSERT_TRUE(panel_->isVisible());
  }

  template <class W>
  W* find(const char* name) {
    auto* w = panel_->findChild<W*>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }
  ui::OptionMenu* dropdown() { return find<ui::OptionMenu>("macro_dropdown"); }
  ui::KitButton* button(const char* name) { return find<ui::KitButton>(name); }
  ui::KitEntry* entry(const char* name) { return find<ui::KitEntry>(name); }
  ui::KitCheckBox* exact_cb() { return find<ui::KitCheckBox>("exact_movements"); }
  QWidget* record_panel() { return find<QWidget>("record_panel"); }
  QString status() { return find<ui::KitLabel>("macro_status")->text(); }
  ui::KitButton* run_button() { return test::run_button(*app_); }
  QString run_text() { return run_button()->text(); }
  // A window on the default settings running a click run every 500 ms.
  void start_slow_click_run() {
    save_config(Config{});
    open();
    test::interval_entry(*app_)->setText("500");
    peer(app_).do_toggle();
    ASSERT_TRUE(peer(app_).runner().running());
  }
  bool run_is_red() {
    return run_button()->fill() == qc(RED) && run_button()->hover() == qc(RED_HOVER);
  }

  // What the user does: the hotkey (F6) at the X server, the run button as
  // a press of the window's own, a pick in the drop-down.
  static void tap(const Key& k) {
    keyboard_->press(k);
    QThread::msleep(15);
    keyboard_->release(k);
    QThread::msleep(15);
  }
  void hotkey() { tap(Key::named("f6")); }
  // A key typed during a recording, once the recorder has its press and
  // release: a loaded machine may deliver them after the next step.
  void record_tap(char32_t c) {
    const std::size_t before = peer(app_).run().recorder().event_count();
    tap(Key::chr(c));
    ASSERT_TRUE(
        wait_until([&] { return peer(app_).run().recorder().event_count() >= before + 2; }));
  }
  void press_run() { peer(app_).do_toggle(); }
  // The files a listing reads are read on a worker: the pick waits for
  // the drop-down to show the listing.
  void choose(const QString& name) {
    auto listed = std::make_shared<bool>(false);
    panel_->refresh_macro_dropdown([listed] { *listed = true; });
    ASSERT_TRUE(wait_until([&] { return *listed; }));
    test::pick(dropdown(), name);
  }
  void save_as(const QString& name) {
    entry("macro_name")->setText(name);
    button("save_macro")->click();
  }

  static SavedMacro saved(const std::string& name, EventList events, bool exact = true) {
    SavedMacro m{name, std::move(events), 5, exact};
    save_macro(m);
    return m;
  }

  // The events of the last recording of the given kind.
  std::vector<std::shared_ptr<EventRecord>> of_kind(EventKind kind) {
    std::vector<std::shared_ptr<EventRecord>> out;
    for (const auto& e : panel_->events())
      if (e->fields().kind == kind) out.push_back(e);
    return out;
  }

  static inline std::unique_ptr<SyntheticKeyboard> keyboard_;
  static inline std::unique_ptr<SyntheticMouse> mouse_;
  MacroPanel* panel_ = nullptr;
};

// --- recording

TEST_F(MacroUi, HotkeyRecordsClicksKeysAndScrollsButNotItself) {
  ASSERT_NO_FATAL_FAILURE(open_macro());
  EXPECT_EQ(run_text(), "Record");
  EXPECT_EQ(status(), "No macro recorded");
  button("record_new")->click();
  EXPECT_EQ(status(), "Press hotkey or Start to begin recording");
  EXPECT_TRUE(record_panel()->isVisible());

  hotkey();
  ASSERT_TRUE(wait_until([&] { return panel_->listening(); }));
  EXPECT_EQ(status(), "Recording...");
  EXPECT_EQ(run_text(), "Stop Recording");
  EXPECT_TRUE(run_is_red());

  mouse_->set_position(kFarX, kFarY);
  spin(30);
  for (int i = 0; i < 2; ++i) {
    mouse_->click(MouseButton::Left);
    spin(30);
  }
  tap(Key::chr(U'a'));
  mouse_->scroll(0, -1);
  spin(100);
  hotkey();
  ASSERT_TRUE(wait_until([&] { return !panel_->recording(); }));

  EXPECT_EQ(of_kind(EventKind::Click).size(), 4u);
  for (const auto& c : of_kind(EventKind::Click)) {
    EXPECT_EQ(c->fields().x, kFarX);
    EXPECT_EQ(c->fields().button, MouseButton::Left);
  }
  ASSERT_EQ(of_kind(EventKind::KeyPressed).size(), 1u);
  EXPECT_EQ(of_kind(EventKind::KeyPressed)[0]->fields().key, "a");
  EXPECT_EQ(of_kind(EventKind::KeyReleased).size(), 1u);
  ASSERT_EQ(of_kind(EventKind::Scroll).size(), 1u);
  EXPECT_EQ(of_kind(EventKind::Scroll)[0]->fields().dy, -1);
  for (const auto& e : panel_->events()) {
    EXPECT_NE(e->fields().key, "f6");
    EXPECT_EQ(e->fast_delay_ms(), -1);
  }
  EXPECT_EQ(status().toStdString(), macro::status_text(panel_->events()));
  EXPECT_TRUE(std::regex_match(
      status().toStdString(),
      std::regex(std::to_string(panel_->events().size()) + " events  ·  [0-9]+\\.[0-9]s")))
      << status().toStdString();
  EXPECT_EQ(run_text(), "Start");
  EXPECT_FALSE(run_is_red());

  tap(Key::chr(U'b'));  // the hooks are gone: recorded nowhere
  spin(50);
  EXPECT_TRUE(of_kind(EventKind::KeyPressed).size() == 1u);
}

TEST_F(MacroUi, RecordingOfNothingReadsRecordAgain) {
  ASSERT_NO_FATAL_FAILURE(open_macro());
  press_run();
  ASSERT_TRUE(wait_until([&] { return panel_->listening(); }));
  press_run();
  ASSERT_TRUE(wait_until([&] { return !panel_->recording(); }));
  EXPECT_EQ(status(), "0 events  ·  0.0s");
  EXPECT_EQ(run_text(), "Record");
}

// --- saving, picking, editing, deleting

TEST_F(MacroUi, SaveWritesTheFileAndSelectsIt) {
  saved("Older", {click_at(1, 1, true, 0)});
  ASSERT_NO_FATAL_FAILURE(open_macro());
  EXPECT_EQ(dropdown()->value(), "Older") << "refreshed when the macro action is shown";
  EXPECT_EQ(run_text(), "Record") << "nothing loaded at start-up";

  button("record_new")->click();
  // Nothing recorded yet: a name changes nothing.
  save_as("Empty");
  EXPECT_FALSE(fs::exists(macro_dir() / "Empty.json"));
  EXPECT_TRUE(record_panel()->isVisible());

  press_run();
  ASSERT_TRUE(wait_until([&] { return panel_->listening(); }));
  ASSERT_NO_FATAL_FAILURE(record_tap(U'z'));
  press_run();
  ASSERT_TRUE(wait_until([&] { return !panel_->recording(); }));
  const QString after_recording = status();

  save_as("   ");  // blank
  EXPECT_EQ(status(), after_recording);
  EXPECT_TRUE(record_panel()->isVisible());
  EXPECT_EQ(list_macros().size(), 1u);

  save_as("  Daily run ");
  EXPECT_TRUE(fs::exists(macro_dir() / "Daily run.json"));
  EXPECT_EQ(dropdown()->values(), (QStringList{"Daily run", "Older"}));
  EXPECT_EQ(dropdown()->value(), "Daily run");
  EXPECT_EQ(status(), "Saved: Daily run");
  EXPECT_FALSE(record_panel()->isVisible());
  EXPECT_FALSE(panel_->edit_mode());
  const auto loaded = load_macro(macro_dir() / "Daily run.json");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->events.size(), panel_->events().size());
  EXPECT_EQ(loaded->events.front()->to_json().value("fast_delay_ms", 0), -1);
}

TEST_F(MacroUi, FailedSaveSaysWhyAndKeepsEverything) {
  ASSERT_NO_FATAL_FAILURE(open_macro());
  fs::create_directories(macro_dir().parent_path());
  std::ofstream(macro_dir()) << "a file where the folder belongs";
  button("record_new")->click();
  press_run();
  ASSERT_TRUE(wait_until([&] { return panel_->listening(); }));
  ASSERT_NO_FATAL_FAILURE(record_tap(U'q'));
  press_run();
  ASSERT_TRUE(wait_until([&] { return !panel_->recording(); }));
  const std::size_t n = panel_->events().size();
  ASSERT_GT(n, 0u);

  save_as("Kept");
  EXPECT_TRUE(status().startsWith("Not saved: ")) << status().toStdString();
  EXPECT_GT(status().size(), QString("Not saved: ").size());
  EXPECT_EQ(panel_->events().size(), n);
  EXPECT_EQ(entry("macro_name")->text(), "Kept");
  EXPECT_TRUE(record_panel()->isVisible());
  EXPECT_EQ(dropdown()->value(), macro::kPlaceholderName);

  fs::remove(macro_dir());  // the user makes room and tries again
  button("save_macro")->click();
  EXPECT_EQ(status(), "Saved: Kept");
}

TEST_F(MacroUi, EditLocksExactUntilPickRecordNewOrSave) {
  saved("A", {click_at(1, 1, true, 10), click_at(1, 1, false, 10)}, false);
  saved("B", {key_ev(EventKind::KeyPressed, "b", 5)});
  ASSERT_NO_FATAL_FAILURE(open_macro());

  choose("A");
  EXPECT_EQ(run_text(), "Start");
  EXPECT_FALSE(exact_cb()->isChecked());
  button("edit_macro")->click();
  EXPECT_EQ(panel_->edit_mode(), MacroPanel::EditMode::Edit);
  EXPECT_TRUE(record_panel()->isVisible());
  EXPECT_FALSE(exact_cb()->isEnabled());
  EXPECT_EQ(entry("macro_name")->text(), "A");

  choose("B");  // a pick closes the panel and unlocks
  EXPECT_TRUE(exact_cb()->isEnabled());
  EXPECT_FALSE(record_panel()->isVisible());
  EXPECT_EQ(panel_->events().size(), 1u);

  button("edit_macro")->click();
  button("record_new")->click();
  EXPECT_TRUE(exact_cb()->isEnabled());
  EXPECT_EQ(panel_->edit_mode(), MacroPanel::EditMode::Record);
  EXPECT_EQ(run_text(), "Record");

  choose("A");
  button("edit_macro")->click();
  save_as("A2");  // an edited macro under a new name
  EXPECT_TRUE(exact_cb()->isEnabled());
  EXPECT_EQ(dropdown()->values(), (QStringList{"A", "A2", "B"}));
  EXPECT_EQ(dropdown()->value(), "A2");
  EXPECT_TRUE(fs::exists(macro_dir() / "A.json"));
  const auto a2 = load_macro(macro_dir() / "A2.json");
  ASSERT_TRUE(a2);
  EXPECT_FALSE(a2->exact);
  EXPECT_EQ(a2->events.size(), 2u);
}

// A Save from Edit hides the record panel, and the window and the Action
// card shrink back to their height before Edit, with no gaps left behind.
TEST_F(MacroUi, SaveFromEditShrinksTheWindowBack) {
  saved("A", {click_at(1, 1, true, 10), click_at(1, 1, false, 10)});
  ASSERT_NO_FATAL_FAILURE(open_macro());
  choose("A");
  ASSERT_TRUE(wait_until([&] { return run_text() == "Start"; }));
  spin(60);
  auto* card = test::named<QWidget>(*app_, "action_card");
  const int window_before = app_->height(), card_before = card->height();
  button("edit_macro")->click();
  ASSERT_TRUE(wait_until([&] { return app_->height() > window_before; }));
  save_as("A");
  ASSERT_TRUE(wait_until([&] { return status() == "Saved: A"; }));
  spin(60);
  EXPECT_FALSE(record_panel()->isVisible());
  EXPECT_EQ(card->height(), card_before);
  EXPECT_EQ(app_->height(), window_before);
}

TEST_F(MacroUi, DeleteRefreshesTheDropDownAndKeepsTheEventsPlayable) {
  saved("A", {key_ev(EventKind::KeyPressed, "k", 0), key_ev(EventKind::KeyReleased, "k", 10)});
  saved("B", {click_at(1, 1, true, 0)});
  ASSERT_NO_FATAL_FAILURE(open_macro());
  choose("A");
  const QString shown = status();
  button("delete_macro")->click();
  EXPECT_FALSE(fs::exists(macro_dir() / "A.json"));
  EXPECT_EQ(dropdown()->values(), QStringList{"B"});
  EXPECT_EQ(dropdown()->value(), "B");
  EXPECT_EQ(status(), shown);
  ASSERT_EQ(panel_->events().size(), 2u);

  XObserver obs;
  press_run();
  EXPECT_EQ(run_text(), "Stop");
  EXPECT_TRUE(obs.wait_for_keys(2)) << test::describe(obs.keys());
  press_run();
  EXPECT_FALSE(peer(app_).runner().running());
}

// A delete in the saved-macros list reaches the drop-down, also when the
// panel was built at the start for the saved Macro action.
TEST_F(MacroUi, ADeleteInTheSavedMacrosListRefreshesTheDropDown) {
  saved("A", {click_at(1, 1, true, 0)});
  saved("B", {click_at(1, 1, true, 0)});
  ASSERT_NO_FATAL_FAILURE(open_macro());
  EXPECT_EQ(dropdown()->values(), (QStringList{"A", "B"}));
  peer(app_).overlays().delete_macro_and_refresh("A", macro_dir() / "A.json");
  EXPECT_EQ(dropdown()->values(), QStringList{"B"});
}

TEST_F(MacroUi, TheDeleteWithNothingSavedAndThePlaceholderNameDoNothing) {
  ASSERT_NO_FATAL_FAILURE(open_macro());
  EXPECT_EQ(dropdown()->values(), QStringList{macro::kPlaceholderName});
  button("delete_macro")->click();
  button("edit_macro")->click();
  EXPECT_FALSE(panel_->edit_mode());

  saved(macro::kPlaceholderName, {click_at(1, 1, true, 0)});
  choose(macro::kPlaceholderName);
  EXPECT_FALSE(panel_->has_events());
  button("edit_macro")->click();
  EXPECT_FALSE(panel_->edit_mode());
  button("delete_macro")->click();
  EXPECT_EQ(list_macros().size(), 1u);
}

// --- playback

// The observed actions: button and key presses and releases in order.
std::vector<std::string> actions(const XObserver::Events& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.kind == Kind::Motion) continue;
    const char* what = e.kind == Kind::ButtonDown ? "down"
                       : e.kind == Kind::ButtonUp ? "up"
                       : e.kind == Kind::KeyDown  ? "key down"
                                                  : "key up";
    out.push_back(std::string(what) + " " +
                  (e.is_button() ? std::to_string(e.button) : std::string(1, char(e.character))));
  }
  return out;
}

const ObservedEvent* first(const XObserver::Events& events, Kind kind, int button_or_char) {
  for (const auto& e : events)
    if (e.kind == kind && (e.is_button() ? e.button : int(e.character)) == button_or_char)
      return &e;
  return nullptr;
}

long ms_between(const ObservedEvent* a, const ObservedEvent* b) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(b->at - a->at).count());
}

TEST_F(MacroUi, ExactPlaybackKeepsOrderAndRecordedTiming) {
  saved("Exact", {move_to(kFarX, kFarY, 0), click_at(kFarX, kFarY, true, 50),
                  click_at(kFarX, kFarY, false, 40), key_ev(EventKind::KeyPressed, "a", 300),
                  key_ev(EventKind::KeyReleased, "a", 30), scroll_at(kFarX, kFarY, -1, 200)});
  Config cfg;
  cfg.repeat_mode = RepeatMode::Fixed;
  cfg.repeat_count = 1;
  ASSERT_NO_FATAL_FAILURE(open_macro(cfg));
  choose("Exact");
  test::until_a_pass_keeps_time([&] {
    XObserver obs;
    press_run();
    EXPECT_EQ(run_text(), "Stop");
    EXPECT_TRUE(run_is_red());
    ASSERT_TRUE(wait_until([&] { return run_text() == "Start"; }, 4000)) << "the posted end";
    const auto events = obs.events();
    EXPECT_EQ(actions(events), (std::vector<std::string>{"down 1", "up 1", "key down a", "key up a",
                                                         "down 5", "up 5"}));
    const auto* down = first(events, Kind::ButtonDown, 1);
    const auto* key = first(events, Kind::KeyDown, 'a');
    const auto* wheel = first(events, Kind::ButtonDown, 5);
    ASSERT_TRUE(down && key && wheel);
    EXPECT_GE(ms_between(down, key), 300) << "40 + 300 ms recorded";
    EXPECT_GE(ms_between(key, wheel), 200);
  });
}

TEST_F(MacroUi, FastPlaybackUsesThePerActionDelays) {
  saved("Fast",
        {click_at(kFarX, kFarY, true, 5000), move_to(10, 10, 5000),
         click_at(kFarX, kFarY, false, 0), key_ev(EventKind::KeyPressed, "a", 5000),
         key_ev(EventKind::KeyReleased, "a", 0), scroll_at(kFarX, kFarY, 1, 5000)},
        false);
  Config cfg;
  cfg.repeat_mode = RepeatMode::Fixed;
  cfg.repeat_count = 1;
  cfg.action_delay_ms = 50;
  ASSERT_NO_FATAL_FAILURE(open_macro(cfg));
  choose("Fast");
  button("edit_macro")->click();
  auto* list = panel_->action_delay_list();
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->labels(), (QStringList{"Left click #1", "Key: a #1", "Scroll ↑ #1"}));
  test::type_and_return(list->edit_row(1), "400");  // the key's own delay

  test::until_a_pass_keeps_time([&] {
    XObserver obs;
    press_run();
    ASSERT_TRUE(wait_until([&] { return run_text() == "Start"; }, 4000));
    const auto events = obs.events();
    EXPECT_EQ(actions(events), (std::vector<std::string>{"down 1", "up 1", "key down a", "key up a",
                                                         "down 4", "up 4"}));
    const auto* down = first(events, Kind::ButtonDown, 1);
    const auto* key = first(events, Kind::KeyDown, 'a');
    const auto* wheel = first(events, Kind::ButtonDown, 4);
    ASSERT_TRUE(down && key && wheel);
    EXPECT_GE(ms_between(down, key), 400);
    EXPECT_LT(ms_between(down, key), 2000) << "recorded delays are not used";
    EXPECT_GE(ms_between(key, wheel), 50) << "the action delay";
    EXPECT_LT(ms_between(key, wheel), 2000);
  });
}

TEST_F(MacroUi, StopDuringPlaybackLeavesNothingHeld) {
  saved("Hold", {key_ev(EventKind::KeyPressed, "a", 0), click_at(kFarX, kFarY, true, 0),
                 click_at(kFarX, kFarY, false, 10000), key_ev(EventKind::KeyReleased, "a", 0)});
  ASSERT_NO_FATAL_FAILURE(open_macro());
  choose("Hold");
  XObserver obs;
  press_run();
  ASSERT_TRUE(obs.wait_for(
      [](const XObserver::Events& e) { return first(e, Kind::ButtonDown, 1) != nullptr; }));
  press_run();  // "Stop"
  EXPECT_FALSE(peer(app_).runner().running());
  EXPECT_EQ(run_text(), "Start");
  EXPECT_TRUE(obs.wait_for([](const XObserver::Events& e) {
    return first(e, Kind::ButtonUp, 1) && first(e, Kind::KeyUp, 'a');
  })) << test::describe(obs.events());
}

// --- the action-delay list

TEST_F(MacroUi, DelayListRowsAndCommits) {
  saved("Rows",
        {move_to(1, 1, 0), click_at(1, 1, true, 0), click_at(1, 1, false, 0),
         click_at(1, 1, true, 0), key_ev(EventKind::KeyPressed, "a", 0),
         key_ev(EventKind::KeyReleased, "a", 0), scroll_at(1, 1, -1, 0)},
        false);
  saved("Moves", {move_to(1, 1, 0), click_at(1, 1, false, 0)}, false);
  Config cfg;
  cfg.action_delay_ms = 150;
  ASSERT_NO_FATAL_FAILURE(open_macro(cfg));
  choose("Rows");
  button("edit_macro")->click();
  auto* list = panel_->action_delay_list();
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->height(), 120);
  EXPECT_EQ(list->labels(),
            (QStringList{"Left click #1", "Left click #2", "Key: a #1", "Scroll ↓ #1"}));
  for (int row = 0; row < list->row_count(); ++row) EXPECT_EQ(list->field_text(row), "150");

  // Typed values, and a field only visited, which fixes the shown delay.
  test::type_and_return(list->edit_row(0), "12.9");
  EXPECT_TRUE(app_->hasFocus()) << "Return hands the focus to the window";
  test::type_and_return(list->edit_row(1), "-5");
  test::type_and_return(list->edit_row(2), "abc");
  ui::KitEntry* visited = list->edit_row(3);
  ASSERT_TRUE(visited);
  EXPECT_EQ(visited->accessibleName(), "Scroll ↓ #1 delay in milliseconds");
  ASSERT_NO_FATAL_FAILURE(test::focus(visited));
  app_->setFocus();
  spin(20);
  EXPECT_FALSE(list->open_field()) << "a field that lost the focus closes";
  const auto& events = panel_->events();
  EXPECT_EQ(events[1]->fast_delay_ms(), 12);
  EXPECT_EQ(list->field_text(0), "12");
  EXPECT_EQ(events[3]->fast_delay_ms(), 0);
  EXPECT_EQ(list->field_text(1), "0");
  EXPECT_EQ(events[4]->fast_delay_ms(), 150);
  EXPECT_EQ(list->field_text(2), "150");
  EXPECT_EQ(events[6]->fast_delay_ms(), 150);
  EXPECT_EQ(events[0]->fast_delay_ms(), -1) << "moves have no row";

  // The delays travel with the saved macro.
  save_as("Rows");
  const auto reread = load_macro(macro_dir() / "Rows.json");
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->events[1]->fast_delay_ms(), 12);

  exact_cb()->click();  // exact: no list
  EXPECT_FALSE(list->isVisible());
  EXPECT_TRUE(peer(app_).cfg().exact_movements);
  choose("Moves");  // only moves and releases: no list in fast mode either
  EXPECT_FALSE(exact_cb()->isChecked());
  EXPECT_FALSE(list->isVisible());
}

// A long list builds rows only where they show: a field deep in it stores
// on its own event, and a playback under way, which holds its own list of
// the same records, waits what was typed there.
TEST_F(MacroUi, EditingARowDeepInALongListReachesItsEventAndThePlayback) {
  // Scrolls, which need no release: the second waits 3 s, the last 60 s,
  // the others nothing.
  constexpr int kRows = 6000, kDeep = 5999;
  EventList events;
  for (int i = 0; i < kRows; ++i) {
    events.push_back(scroll_at(kFarX, kFarY, -1, 0));
    events.back()->set_fast_delay_ms(i == 1 ? 3000 : i == kDeep ? 60000 : 0);
  }
  saved("Long", events, false);
  Config cfg;
  cfg.repeat_mode = RepeatMode::Fixed;
  cfg.repeat_count = 1;
  ASSERT_NO_FATAL_FAILURE(open_macro(cfg));
  choose("Long");
  button("edit_macro")->click();
  auto* list = panel_->action_delay_list();
  ASSERT_TRUE(wait_until([&] { return list->isVisible(); }, 10000)) << status().toStdString();
  ASSERT_EQ(list->row_count(), kRows);
  EXPECT_LT(list->findChildren<ui::KitEntry*>().size(), 3) << "rows are painted, not built";
  EXPECT_EQ(list->rows().label(kDeep), "Scroll ↓ #6000");
  EXPECT_EQ(list->field_text(kDeep), "60000");

  press_run();
  ASSERT_TRUE(peer(app_).runner().running());
  ui::KitEntry* field = list->edit_row(kDeep);
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->isVisible());
  EXPECT_TRUE(list->viewport()->rect().intersects(field->geometry())) << "scrolled into view";
  test::type_and_return(field, "0");
  const auto& loaded = panel_->events();
  EXPECT_EQ(loaded[kDeep]->fast_delay_ms(), 0);
  EXPECT_EQ(loaded[1]->fast_delay_ms(), 3000);
  EXPECT_EQ(list->field_text(kDeep), "0");
  EXPECT_TRUE(wait_until([&] { return run_text() == "Start"; }, 30000))
      << "the playback still waits the old 60 s";
}

// The list from the keyboard: one Tab stop; arrows move the current row;
// Return edits it; Up and Down in a field commit and edit the next row.
TEST_F(MacroUi, DelayListFromTheKeyboard) {
  saved("Keys",
        {click_at(1, 1, true, 0), key_ev(EventKind::KeyPressed, "a", 0), scroll_at(1, 1, 1, 0)},
        false);
  ASSERT_NO_FATAL_FAILURE(open_macro());
  choose("Keys");
  button("edit_macro")->click();
  auto* list = panel_->action_delay_list();
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->focusPolicy(), Qt::StrongFocus);
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(wait_until([&] { return list->hasFocus(); }));
  auto key = [](QWidget* to, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
  };
  key(list, Qt::Key_Down);
  EXPECT_EQ(list->currentIndex().row(), 1);
  key(list, Qt::Key_Return);
  ui::KitEntry* field = list->open_field();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->accessibleName(), "Key: a #1 delay in milliseconds");
  field->setText("33");
  key(field, Qt::Key_Down);
  EXPECT_EQ(panel_->events()[1]->fast_delay_ms(), 33);
  field = list->open_field();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->accessibleName(), "Scroll ↑ #1 delay in milliseconds");
  field->setText("44");
  key(field, Qt::Key_Tab);
  spin(20);
  EXPECT_EQ(panel_->events()[2]->fast_delay_ms(), 44);
  EXPECT_FALSE(list->hasFocus()) << "Tab leaves the list";
  EXPECT_FALSE(list->open_field());
}

// --- loading and saving on a worker

// Events of a long recording, mostly moves.
EventList long_recording(int n) {
  EventList out;
  for (int i = 0; i < n; ++i)
    out.push_back(i % 10 ? move_to(i % 800, i % 600, 1) : key_ev(EventKind::KeyPressed, "a", 1));
  return out;
}

TEST_F(MacroUi, LongLoadsAndSavesLeaveTheWindowAnswering) {
  saved("Small", {click_at(kFarX, kFarY, true, 0), click_at(kFarX, kFarY, false, 0)});
  saved("Big", long_recording(300000));
  Config cfg;
  cfg.repeat_mode = RepeatMode::Infinite;
  cfg.interval_ms = 60000;
  ASSERT_NO_FATAL_FAILURE(open_macro(cfg));
  choose("Small");  // small: at once
  EXPECT_EQ(status(), "2 events  ·  0.0s");

  choose("Big");
  EXPECT_TRUE(status().startsWith(QString::fromUtf8("Loading…"))) << status().toStdString();
  EXPECT_EQ(panel_->events().size(), 2u) << "the loaded macro stays until the new one is in";
  button("edit_macro")->click();  // the same file again
  EXPECT_EQ(status(), "Still loading: Big");
  // The run button still plays what is loaded, and stops it.
  press_run();
  EXPECT_TRUE(peer(app_).runner().running());
  press_run();
  EXPECT_FALSE(peer(app_).runner().running());
  ASSERT_TRUE(wait_until([&] { return panel_->events().size() == 300000u; }, 30000));
  EXPECT_EQ(status(), "300000 events  ·  300.0s");
  EXPECT_TRUE(record_panel()->isVisible()) << "the Edit that asked while it loaded";

  const std::uint64_t reads = listing_files_read();
  save_as("Big copy");
  EXPECT_TRUE(status().startsWith(QString::fromUtf8("Saving…"))) << status().toStdString();
  button("save_macro")->click();
  EXPECT_EQ(status(), "Still saving: Big copy");
  ASSERT_TRUE(wait_until([&] { return status() == "Saved: Big copy"; }, 30000));
  EXPECT_EQ(dropdown()->value(), "Big copy");
  EXPECT_FALSE(record_panel()->isVisible());
  // The save gave the listing the new file's summary: neither the drop-down
  // it refreshed nor a pick and an Edit right after read the file again.
  EXPECT_EQ(dropdown()->values(), (QStringList{"Big copy", "Big", "Small"}));  // by file name
  choose("Small");
  dropdown()->set_value("Big copy");
  button("edit_macro")->click();
  EXPECT_EQ(listing_files_read(), reads) << "a listing read a file again";
  ASSERT_TRUE(wait_until([&] { return status() == "300000 events  ·  300.0s"; }, 30000));
  const auto copy = load_macro(macro_dir() / "Big copy.json");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->events.size(), 300000u);
}

// Closing the window while a long save runs: the process waits for it, and
// the file is whole.
TEST_F(MacroUi, ASaveUnderWayWhenTheWindowClosesCompletes) {
  saved("Long", {key_ev(EventKind::KeyPressed, "a", 0)});  // the old file, replaced
  ASSERT_NO_FATAL_FAILURE(open_macro());
  peer(app_).run().set_loaded_events(long_recording(300000));
  save_as("Long");
  ASSERT_TRUE(status().startsWith(QString::fromUtf8("Saving…"))) << status().toStdString();
  app_->close();
  app_.reset();
  const auto reread = load_macro(macro_dir() / "Long.json");
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->events.size(), 300000u);
  for (const auto& f : fs::directory_iterator(macro_dir()))
    EXPECT_EQ(f.path().extension(), ".json") << "left behind: " << f.path();
}

// --- the accent

// The panel's controls carry the accent role themselves: a saved accent
// reaches them; the delete button stays red.
TEST_F(MacroUi, PanelControlsTakeTheAccent) {
  Config cfg;
  cfg.accent_color = "#1f6aa5";
  ASSERT_NO_FATAL_FAILURE(open_macro(cfg));
  const QColor accent("#1f6aa5"), glass("#345582");
  for (const char* name : {"record_new", "edit_macro", "save_macro"}) {
    EXPECT_EQ(button(name)->fill(), glass) << name;
    EXPECT_EQ(button(name)->border_color(), accent) << name;
  }
  EXPECT_EQ(exact_cb()->accent(), accent);
  EXPECT_EQ(button("delete_macro")->fill(), qc(RED));
  const auto arrows = entry("move_threshold")->parentWidget()->findChildren<ui::KitButton*>();
  ASSERT_EQ(arrows.size(), 2);
  EXPECT_EQ(arrows[0]->accessibleName(), "Increase move threshold");
  EXPECT_EQ(arrows[0]->border_color(), accent);
}

// --- the run button's own clicks

// A click run resting on the run button must not click itself off, while
// anybody else's click on Stop (an on-screen pointer, a dwell-click tool, a
// remote desktop: all XTEST, like the run) stops it.
TEST_F(MacroUi, OwnClickRunOverTheRunButtonKeepsRunningAnotherClientsClickStopsIt) {
  save_config(Config{});
  open();
  test::interval_entry(*app_)->setText("1");
  const QPoint center = run_button()->mapToGlobal(run_button()->rect().center());
  mouse_->set_position(center.x(), center.y());
  spin(30);
  peer(app_).do_toggle();
  ASSERT_TRUE(peer(app_).runner().running());
  OwnInputFilter* filter = peer(app_).own_input_filter();
  ASSERT_NE(filter, nullptr);
  ASSERT_TRUE(wait_until([&] { return filter->dropped_presses() >= 200; }));
  EXPECT_TRUE(peer(app_).runner().running()) << "the run's own clicks stopped it";
  EXPECT_EQ(run_text(), "Stop");
  peer(app_).do_toggle();
  ASSERT_FALSE(peer(app_).runner().running());
  ASSERT_TRUE(wait_until([] { return test::shared_input()->own_input()->size() == 0; }, 3000));

  // Another client's click on Stop. A run clicks wherever the pointer is, so
  // once that client has moved the pointer the run clicks the same pixel; a
  // click of its own in the very same millisecond cannot be told from the
  // other client's. With the run's clicks a few hundred milliseconds apart,
  // as a person or a tool clicking between them meets them, it stops; on a
  // loaded machine one of the run's clicks may still arrive together with
  // it, and the person clicks again.
  test::interval_entry(*app_)->setText("300");
  peer(app_).do_toggle();
  ASSERT_TRUE(peer(app_).runner().running());
  ASSERT_TRUE(wait_until([&] { return filter->dropped_presses() >= 202; }));
  for (int attempt = 0; attempt < 3 && peer(app_).runner().running(); ++attempt) {
    test::real_click(run_button(), run_button()->rect().center() + QPoint(12, 3));
    wait_until([&] { return !peer(app_).runner().running(); }, 5000);
  }
  ASSERT_FALSE(peer(app_).runner().running()) << "another client's clicks on Stop were dropped";
  EXPECT_EQ(run_text(), "Start");
  // The service outlives this window: what the run sent last, and what never
  // reached the window, must not match the next test's clicks.
  EXPECT_TRUE(wait_until([] { return test::shared_input()->own_input()->size() == 0; }, 3000));
}

// The clicks a run synthesised last can reach the window after the run has
// stopped; they must not start it again. The user's click does.
TEST_F(MacroUi, ARunsLastClicksDoNotRestartItAfterAStop) {
  ASSERT_NO_FATAL_FAILURE(start_slow_click_run());
  test::own_click(run_button());  // as the run's own clicks are: dropped
  spin(50);
  EXPECT_TRUE(peer(app_).runner().running());
  EXPECT_GE(peer(app_).own_input_filter()->dropped_presses(), 1);
  peer(app_).do_toggle();  // the hotkey's stop
  ASSERT_FALSE(peer(app_).runner().running());
  test::own_click(run_button());  // a late one
  spin(100);
  EXPECT_FALSE(peer(app_).runner().running()) << "a late click of the run restarted it";
  EXPECT_EQ(run_text(), "Start");
  // Once the run's clicks have all arrived (or aged out), the user's click at
  // the same spot is the user's.
  EXPECT_TRUE(wait_until([] { return test::shared_input()->own_input()->size() == 0; }, 3000));
  test::real_click(run_button());
  EXPECT_TRUE(wait_until([&] { return peer(app_).runner().running(); }));
  peer(app_).do_toggle();
}

TEST_F(MacroUi, ARunStartedBeforeSwitchingToMacroStopsFromTheButton) {
  ASSERT_NO_FATAL_FAILURE(start_slow_click_run());
  test::named<ui::KitRadioButton>(*app_, "action_macro")->click();
  EXPECT_EQ(run_text(), "Stop") << "the run keeps its look";
  peer(app_).do_toggle();
  EXPECT_FALSE(peer(app_).runner().running());
  EXPECT_EQ(run_text(), "Record");
}

TEST_F(MacroUi, TheRunButtonsOwnClicksAreNotRecorded) {
  ASSERT_NO_FATAL_FAILURE(open_macro());
  button("record_new")->click();
  test::real_click(run_button());  // starts
  ASSERT_TRUE(wait_until([&] { return panel_->listening(); }));
  mouse_->set_position(kFarX, kFarY);
  spin(30);
  mouse_->click(MouseButton::Left);
  spin(50);
  test::real_click(run_button());  // stops
  ASSERT_TRUE(wait_until([&] { return !panel_->recording(); }));

  const auto clicks = of_kind(EventKind::Click);
  ASSERT_EQ(clicks.size(), 2u) << "only the click far away";
  EXPECT_TRUE(clicks[0]->fields().pressed);
  EXPECT_EQ(clicks[0]->fields().x, kFarX);
  EXPECT_FALSE(clicks[1]->fields().pressed);
  EXPECT_EQ(status().toStdString(), macro::status_text(panel_->events()));
}

// --- a recording that cannot start

TEST_F(MacroUi, ARecordingThatCannotStartSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(
      open_macro(Config{}, std::make_shared<ListenerTrouble>(test::shared_input(), 0, true)));
  press_run();
  ASSERT_TRUE(wait_until([&] { return !panel_->recording(); }));
  // A few words in the status line, the whole reason in a box, once.
  EXPECT_EQ(status(), "Recording could not start");
  QMessageBox* box = nullptr;
  ASSERT_TRUE(wait_until([&] {
    box = app_->findChild<QMessageBox*>("recordFailedBox");
    return box && box->isVisible();
  }));
  EXPECT_EQ(box->text(), "Recording could not start: the RECORD extension is missing");
  press_run();  // again: the same box, not a second one
  ASSERT_TRUE(wait_until([&] { return !panel_->recording(); }));
  spin(50);
  EXPECT_EQ(app_->findChildren<QMessageBox*>().size(), 1);
  box->accept();
  EXPECT_EQ(run_text(), "Record");
  EXPECT_FALSE(run_is_red());
  button("record_new")->click();  // still usable
  EXPECT_EQ(status(), "Press hotkey or Start to begin recording");
}

// Under Wayland no client may listen to the others' input: the run button
// that reads Record says so in the status line, whole, and tries nothing;
// the command line's toggle is refused with the same words.
TEST_F(MacroUi, WithoutGlobalListeningRecordSaysItNeedsX11) {
  ASSERT_NO_FATAL_FAILURE(
      open_macro(Config{}, std::make_shared<ListenerTrouble>(test::shared_input(), 0, true, true)));
  ASSERT_EQ(run_text(), "Record");
  press_run();
  EXPECT_FALSE(panel_->recording());
  EXPECT_EQ(status(), "Recording needs an X11 session");
  EXPECT_FALSE(app_->findChild<QMessageBox*>());
  std::optional<CommandReply> reply;
  app_->handle_command({CommandKind::Toggle, {}}, [&](const CommandReply& r) { reply = r; });
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->outcome, CommandReply::Outcome::Refused);
  EXPECT_EQ(reply->status, "Recording needs an X11 session");
  EXPECT_FALSE(panel_->recording());
}

TEST_F(MacroUi, TheWindowKeepsRunningWhileTheListenerStarts) {
  ASSERT_NO_FATAL_FAILURE(
      open_macro(Config{}, std::make_shared<ListenerTrouble>(test::shared_input(), 800, false)));
  bool ticked = false;
  QTimer::singleShot(50, [&] { ticked = true; });
  press_run();
  EXPECT_EQ(status(), "Recording...");
  ASSERT_TRUE(wait_until([&] { return ticked; }, 500)) << "the event loop waited for the start";
  EXPECT_FALSE(panel_->listening());
  press_run();  // stop asked before the listener runs: it stops once started
  ASSERT_TRUE(wait_until([&] { return !panel_->recording(); }, 3000));
  EXPECT_FALSE(peer(app_).run().recorder().recording());
  EXPECT_EQ(run_text(), "Record");
}

// --- what the panel says and where the focus goes

TEST_F(MacroUi, LeavingTheMacroActionWhileRecordingSaysTheRecordingWasDropped) {
  ASSERT_NO_FATAL_FAILURE(open_macro());
  press_run();
  ASSERT_TRUE(wait_until([&] { return panel_->listening(); }));
  EXPECT_EQ(status(), "Recording...");
  peer(app_).choose_action(ActionKind::Key);
  peer(app_).choose_action(ActionKind::Macro);
  EXPECT_FALSE(panel_->recording());
  EXPECT_EQ(run_text(), "Record");
  EXPECT_EQ(status(), "Recording discarded");
}

TEST_F(MacroUi, SaveFromTheKeyboardLeavesTheFocusOnTheDropDown) {
  saved("Old", {key_ev(EventKind::KeyPressed, "k", 0), key_ev(EventKind::KeyReleased, "k", 10)});
  ASSERT_NO_FATAL_FAILURE(open_macro());
  choose("Old");
  button("edit_macro")->click();
  entry("macro_name")->setText("Kept by keys");
  ui::KitButton* save = button("save_macro");
  save->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(wait_until([&] { return save->hasFocus(); }));
  tap(Key::named("space"));
  ASSERT_TRUE(wait_until([&] { return status() == "Saved: Kept by keys"; }));
  EXPECT_FALSE(record_panel()->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), dropdown());
  EXPECT_EQ(dropdown()->value(), "Kept by keys");

  // The next key reaches no field.
  ui::KitEntry* interval = test::interval_entry(*app_);
  const QString before = interval->text();
  QKeyEvent seven(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, "7");
  QApplication::sendEvent(QApplication::focusWidget(), &seven);
  EXPECT_EQ(interval->text(), before);
}

// A name in the file that is not the one its file name derives from.
TEST_F(MacroUi, DeleteRemovesTheFileTheListingRead) {
  fs::create_directories(macro_dir());
  auto write_odd = [](const std::string& file, const std::string& name) {
    std::ofstream(macro_dir() / file) << macro_text(SavedMacro{name, {click_at(1, 1, true, 0)}});
  };
  write_odd("odd-file.json", "Odd");
  ASSERT_NO_FATAL_FAILURE(open_macro());
  choose("Odd");
  button("delete_macro")->click();
  EXPECT_FALSE(fs::exists(macro_dir() / "odd-file.json"));
  EXPECT_EQ(dropdown()->values(), QStringList{macro::kPlaceholderName});
  EXPECT_EQ(status(), "1 events  ·  0.0s") << "the loaded macro stays";

  // The saved-macros list deletes the same way.
  write_odd("another-odd.json", "Odd too");
  peer(app_).overlays().show_macros_overlay();
  // Filled in once the listing has read the new file.
  ASSERT_TRUE(wait_until([&] {
    return !peer(app_).overlays().overlay()->findChildren<ui::KitButton*>("macro_delete").empty();
  }));
  QAbstractButton* del = test::button_named(*app_, "Delete Odd too");
  ASSERT_TRUE(del);
  del->click();
  EXPECT_FALSE(fs::exists(macro_dir() / "another-odd.json"));
  EXPECT_TRUE(list_macros().empty());
  peer(app_).overlays().close_overlay();
}

// The first listing reads every file, here one that takes long (held by the
// test, as a recording of a million events would for seconds) and a few
// small ones: the window answers meanwhile, says "Loading…" rather than
// show an empty library, and the drop-down and the saved-macros list fill
// in once the listing arrives, in byte order of the file names.
TEST_F(MacroUi, ThePanelAndTheListAnswerWhileTheLibraryIsRead) {
  fs::create_directories(macro_dir());
  auto write = [](const std::string& file, const std::string& name, std::size_t events) {
    EventList list;
    for (std::size_t k = 0; k < events; ++k) list.push_back(click_at(5, 5, k % 2 == 0, 10));
    std::ofstream(macro_dir() / file) << macro_text(SavedMacro{name, std::move(list)});
  };
  write("big.json", "Big recording", 20000);
  write("alpha.json", "alpha", 2);
  write("Beta.json", "Beta", 2);
  write("gamma.json", "gamma", 2);
  test::HeldListing held("big.json");

  start_slow_click_run();
  peer(app_).do_toggle();  // stopped
  peer(app_).choose_action(ActionKind::Macro);
  panel_ = app_->findChild<MacroPanel*>("macro_panel");
  ASSERT_TRUE(panel_);
  ASSERT_TRUE(wait_until([&] { return held.reached(); }));
  const std::uint64_t read_before = listing_files_read();
  EXPECT_EQ(status(), QString::fromUtf8("Loading…"));
  EXPECT_EQ(dropdown()->values(), QStringList{macro::kPlaceholderName});
  button("edit_macro")->click();  // nothing is listed yet: nothing to edit
  EXPECT_FALSE(record_panel()->isVisible());

  // The run button works while the files are read.
  peer(app_).choose_action(ActionKind::Click);
  press_run();
  EXPECT_TRUE(peer(app_).runner().running());
  press_run();
  EXPECT_FALSE(peer(app_).runner().running());
  peer(app_).choose_action(ActionKind::Macro);  // joins the listing under way
  // The saved-macros list opens at once and waits for the listing.
  peer(app_).overlays().show_macros_overlay();
  ui::OverlayFrame* list = peer(app_).overlays().overlay();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->findChild<ui::KitLabel*>("macros_loading"));
  EXPECT_FALSE(list->findChild<ui::KitLabel*>("no_macros"));
  EXPECT_EQ(listing_files_read(), read_before) << "one listing at a time";

  held.release();
  const QStringList all{"Beta", "alpha", "Big recording", "gamma"};
  ASSERT_TRUE(wait_until([&] { return dropdown()->values() == all; }));
  EXPECT_EQ(status(), "No macro recorded");
  ASSERT_TRUE(wait_until([&] { return peer(app_).overlays().overlay() != list; }));
  list = peer(app_).overlays().overlay();
  ASSERT_TRUE(list);
  QStringList rows;
  for (auto* row : list->findChildren<ui::KitLabel*>("macro_row_text")) rows << row->text();
  ASSERT_EQ(rows.size(), 4);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(rows[k].startsWith(all[k] + "  ")) << k;
  EXPECT_TRUE(rows[2].contains(" 20000 events ")) << rows[2].toStdString();
  peer(app_).overlays().close_overlay();

  // What arrived is what a pick uses.
  test::pick(dropdown(), "Big recording");
  ASSERT_TRUE(wait_until([&] { return panel_->loaded_macro_name() == "Big recording"; }));
}

// The status line keeps one line however long its text, the selection row
// keeps its buttons' height, and the drop-down its width; a long name is
// cut with an ellipsis and whole in the tool tip and to screen readers.
TEST_F(MacroUi, LongNamesKeepTheStatusOnOneLineAndTheRowItsSize) {
  // Only a file named otherwise can hold such a name: no file system takes
  // it as a file name.
  const std::string huge(10000, 'W');
  fs::create_directories(macro_dir());
  std::ofstream(macro_dir() / "long.json")
      << macro_text(SavedMacro{huge, {key_ev(EventKind::KeyPressed, "k", 0)}});
  ASSERT_NO_FATAL_FAILURE(open_macro());
  auto* label = find<ui::KitLabel>("macro_status");
  const int one_line = label->height();
  auto row_heights = [&] {
    return std::vector<int>{dropdown()->height(), button("record_new")->height(),
                            button("edit_macro")->height(), button("delete_macro")->height()};
  };
  const auto heights = row_heights();
  EXPECT_EQ(heights, (std::vector<int>{28, 28, 28, 28}));

  for (const QString& name :
       {QString("Weekly report export and upload to server"),
        QString("Weekly report export and upload to server, then the monthly summary for the "
                "finance team and the archive")}) {
    SCOPED_TRACE(name.toStdString());
    choose(QString::fromStdString(huge));
    button("edit_macro")->click();
    save_as(name);
    ASSERT_EQ(status(), "Saved: " + name);
    EXPECT_FALSE(record_panel()->isVisible());
    // Checked again after the fit that follows.
    EXPECT_TRUE(
        wait_until([&] { return label->height() == one_line && row_heights() == heights; }));
    EXPECT_EQ(label->height(), one_line);
    EXPECT_EQ(row_heights(), heights);
    EXPECT_TRUE(label->text_cut());
    EXPECT_EQ(label->accessibleDescription(), status());
    EXPECT_LE(label->geometry().right(), panel_->width());
  }

  choose(QString::fromStdString(huge));
  EXPECT_EQ(dropdown()->width(), 156);
  EXPECT_EQ(app_->width(), 430);
  QMenu* menu = dropdown()->menu();
  QMetaObject::invokeMethod(dropdown(), "click", Qt::QueuedConnection);
  ASSERT_TRUE(wait_until([&] { return menu->isVisible(); }));
  EXPECT_LE(menu->width(), app_->width()) << "the menu of names stays within the window";
  menu->close();
}

TEST_F(MacroUi, ANameWithDirectionControlsReordersNothingAroundIt) {
  const QString name = QString::fromUtf8("abc\u202Edef\u2069");
  const QString isolated = QChar(0x2068) + QString::fromUtf8("abc\u202Edef") + QChar(0x2069);
  saved("Plain", {key_ev(EventKind::KeyPressed, "n", 0)});
  ASSERT_NO_FATAL_FAILURE(open_macro());
  choose("Plain");
  button("edit_macro")->click();
  save_as(name);
  EXPECT_EQ(status(), "Saved: " + isolated);
  const auto listed = list_macros();
  const auto it = std::find_if(listed.begin(), listed.end(),
                               [&](const MacroSummary& m) { return m.name != "Plain"; });
  ASSERT_NE(it, listed.end());
  EXPECT_TRUE(ui::saved_macro_row_text(*it).startsWith(isolated + "  "))
      << ui::saved_macro_row_text(*it).toStdString();
  // Names in the left-to-right script alone are shown as they are.
  EXPECT_EQ(ui::isolated("Daily run"), "Daily run");
}

// Not a check: grabs the panel's states for a look by eye (run with
// --gtest_also_run_disabled_tests; writes /tmp/corvalt_macro_*.png).
TEST_F(MacroUi, DISABLED_Screenshots) {
  ASSERT_NO_FATAL_FAILURE(open_macro());
  auto shot = [&](const char* name) {
    spin(80);
    app_->grab().save(QString("/tmp/corvalt_macro_%1.png").arg(name));
  };
  shot("empty");
  button("record_new")->click();
  shot("record_panel");
  press_run();
  ASSERT_TRUE(wait_until([&] { return panel_->listening(); }));
  shot("recording");
  press_run();
  saved("Morning",
        {click_at(kFarX, kFarY, true, 0), click_at(kFarX, kFarY, false, 30),
         key_ev(EventKind::KeyPressed, "a", 200), key_ev(EventKind::KeyReleased, "a", 30),
         scroll_at(kFarX, kFarY, -1, 100), click_at(kFarX, kFarY, true, 400),
         click_at(kFarX, kFarY, false, 40)},
        false);
  choose("Morning");
  button("edit_macro")->click();
  shot("loaded");
  press_run();
  shot("playing");
  press_run();
}

// Not a check: the status line with texts of one, two and three lines'
// length and a very long name in the drop-down, for a look by eye (run with
// --gtest_also_run_disabled_tests; writes /tmp/corvalt_status_*.png).
TEST_F(MacroUi, DISABLED_StatusScreenshots) {
  fs::create_directories(macro_dir());
  std::ofstream(macro_dir() / "long.json")
      << macro_text(SavedMacro{std::string(10000, 'W'), {key_ev(EventKind::KeyPressed, "k", 0)}});
  ASSERT_NO_FATAL_FAILURE(open_macro());
  const std::pair<const char*, QString> names[] = {
      {"one_line", "Daily run"},
      {"two_lines", "Weekly report export and upload to server"},
      {"three_lines",
       "Weekly report export and upload to server, then the monthly summary for the finance "
       "team"},
  };
  for (const auto& [file, name] : names) {
    choose(QString(10000, 'W'));
    button("edit_macro")->click();
    save_as(name);
    spin(80);
    app_->grab().save(QString("/tmp/corvalt_status_%1.png").arg(file));
  }
  choose(QString(10000, 'W'));
  spin(80);
  app_->grab().save("/tmp/corvalt_status_long_name.png");
}

}  // namespace
}  // namespace corvalt
