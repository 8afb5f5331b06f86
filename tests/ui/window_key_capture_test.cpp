#include "ui/window_key_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvalt::ui {
namespace {

TEST(WindowKeyName, NamesKeysAsTheGlobalListenerDoes) {
  struct Case {
    int key;
    QString text;
    std::string name;
  };
  const std::vector<Case> cases = {
      {Qt::Key_F6, {}, "f6"},
      {Qt::Key_F24, {}, "f24"},
      {Qt::Key_Control, {}, "ctrl"},
      {Qt::Key_AltGr, {}, "alt_gr"},
      {Qt::Key_Meta, {}, "cmd"},
      {Qt::Key_Space, " ", "space"},
      {Qt::Key_Return, "\r", "enter"},
      {Qt::Key_Escape, "\x1b", "escape"},
      {Qt::Key_PageDown, {}, "page_down"},
      {Qt::Key_K, "k", "k"},
      {Qt::Key_K, "K", "K"},
      // With Ctrl held the text is a control character: the key names it.
      {Qt::Key_K, "\x0b", "k"},
      {Qt::Key_5, {}, "5"},
      {Qt::Key_Eacute, QString::fromUtf8("é"), "é"},
      {Qt::Key_unknown, {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(window_key_name(c.key, c.text), c.name) << c.name;
}

TEST(WindowKeyCapture, ModifiersAddUpTheFirstOtherKeyEndsEscapeAloneBacksOut) {
  WindowKeyCapture capture;
  EXPECT_EQ(capture.press(Qt::Key_F6, {}, false), WindowKeyCapture::Outcome::going_on)
      << "not started";

  capture.start();
  EXPECT_EQ(capture.press(Qt::Key_Control, {}, false), WindowKeyCapture::Outcome::going_on);
  EXPECT_EQ(capture.press(Qt::Key_Alt, {}, true), WindowKeyCapture::Outcome::going_on);
  EXPECT_EQ(capture.press(Qt::Key_K, "\x0b", true), WindowKeyCapture::Outcome::captured);
  EXPECT_EQ(capture.result(), (KeyCombo{"ctrl", "alt", "k"}));
  EXPECT_FALSE(capture.running());

  capture.start();
  EXPECT_EQ(capture.press(Qt::Key_Escape, "\x1b", false), WindowKeyCapture::Outcome::cancelled);
  EXPECT_FALSE(capture.running());

  // With a modifier held, Escape is a key like any other.
  capture.start();
  capture.press(Qt::Key_Shift, {}, false);
  EXPECT_EQ(capture.press(Qt::Key_Escape, "\x1b", true), WindowKeyCapture::Outcome::captured);
  EXPECT_EQ(capture.result(), (KeyCombo{"shift", "escape"}));

  // Three modifiers leave no room for the key, as a listener's capture.
  capture.start();
  for (const int key : {Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt})
    capture.press(key, {}, key != Qt::Key_Control);
  EXPECT_EQ(capture.press(Qt::Key_F7, {}, true), WindowKeyCapture::Outcome::captured);
  EXPECT_EQ(capture.result(), (KeyCombo{"ctrl", "shift", "alt"}));
}

}  // namespace
}  // namespace corvalt::ui
