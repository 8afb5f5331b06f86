// Start-up without global keyboard listening: the window says so once on
// stderr and still runs from its run button.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "app_support.h"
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

}  // namespace
}  // namespace corvalt
