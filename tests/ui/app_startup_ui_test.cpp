// Start-up without global keyboard listening: the window says so once on
// stderr and still runs from its run button.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <filesystem>
#include <string>

#include "app_support.h"
#include "storage/config.h"
#include "support/x_observer.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"

namespace corvalt {
namespace {

using namespace corvalt::test;

// The real X11 service whose global listening is unavailable. (The test
// server cannot drop RECORD alone: Xvfb's switch for it turns XTEST off too.)
class WithoutListening : public InputService {
 public:
  explicit WithoutListening(std::shared_ptr<InputService> real) : real_(std::move(real)) {}
  std::unique_ptr<SyntheticMouse> create_mouse() override { return real_->create_mouse(); }
  std::unique_ptr<SyntheticKeyboard> create_keyboard() override { return real_->create_keyboard(); }
  std::unique_ptr<Listener> listen_keyboard(KeyboardHandlers) override {
    throw InputError("the X server has no RECORD extension");
  }
  std::unique_ptr<Listener> listen_mouse(MouseHandlers) override {
    throw InputError("the X server has no RECORD extension");
  }

 private:
  std::shared_ptr<InputService> real_;
};

TEST(AppStartup, WithoutGlobalListeningSaysSoOnceAndRunsFromTheButton) {
  testing::internal::CaptureStderr();
  auto app = test::make_app(std::make_shared<WithoutListening>(test::shared_input()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Corvalt: global hotkeys are unavailable: the X server has no RECORD extension\n");

  peer(*app).cfg().key_to_press = {"x"};
  peer(*app).choose_action(ActionKind::Key);
  peer(*app).choose_repeat(RepeatMode::Fixed);
  count_entry(*app)->setText("2");
  test::XObserver obs;
  test::real_click(run_button(*app));
  ASSERT_TRUE(obs.wait_for_keys(4)) << test::describe(obs.keys());
  EXPECT_TRUE(test::wait_until([&] { return run_button(*app)->text() == "Start"; }));
  EXPECT_FALSE(peer(*app).runner().running());

  // The hotkey card says how to start and stop instead; Record New says why
  // it cannot record and opens no record panel.
  auto* note = named<ui::KitLabel>(*app, "hotkey_not_global");
  ASSERT_TRUE(note);
  EXPECT_NE(note->text().indexOf("corvalt --toggle"), -1);
  peer(*app).choose_action(ActionKind::Macro);
  named<QAbstractButton>(*app, "record_new")->click();
  EXPECT_EQ(named<ui::KitLabel>(*app, "macro_status")->text(), "Recording needs an X11 session");
  EXPECT_FALSE(named<QWidget>(*app, "record_panel")->isVisible());
}

// With global listening the card has no such line: the window looks as it
// always did.
TEST(AppStartup, WithGlobalListeningTheHotkeyCardHasNoNote) {
  auto app = test::make_app();
  EXPECT_FALSE(app->findChild<ui::KitLabel*>("hotkey_not_global"));
}

// A fixed point in the settings file that no screen shows (the window
// refuses such a point when it is typed) falls back at start, with a line
// naming the setting, and clicks go under the pointer again.
TEST(AppStartup, AFixedPointOffEveryScreenFallsBackWithALine) {
  struct Case {
    const char* what;
    std::int64_t x, y;
    std::string err;
  };
  const std::string x_line =
      "Corvalt: the setting \"click_point_x\" lies outside every screen; its default is used\n";
  const std::string y_line =
      "Corvalt: the setting \"click_point_y\" lies outside every screen; its default is used\n";
  const Case cases[] = {{"far right", 40000, 10, x_line},
                        {"above and left", -5, -5, x_line + y_line},
                        {"below", 10, 90000, y_line},
                        {"on the screen", 300, 200, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config cfg;
    cfg.click_at_point = true;
    cfg.click_point_x = c.x;
    cfg.click_point_y = c.y;
    std::filesystem::remove_all(settings_file().parent_path());
    save_config(cfg);
    testing::internal::CaptureStderr();
    App app(test::shared_input());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    const bool kept = c.err.empty();
    EXPECT_EQ(app.config().click_at_point, kept);
    EXPECT_EQ(app.config().click_point_x, kept ? c.x : 0);
    EXPECT_EQ(app.config().click_point_y, kept ? c.y : 0);
  }
}

}  // namespace
}  // namespace corvalt
