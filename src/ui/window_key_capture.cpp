#include "ui/window_key_capture.h"

#include <QChar>
#include <QList>
#include <algorithm>
#include <map>

namespace corvalt::ui {

namespace {

const std::map<int, const char*>& special_names() {
  static const std::map<int, const char*> names{{Qt::Key_Control, "ctrl"},
                                                {Qt::Key_Shift, "shift"},
                                                {Qt::Key_Alt, "alt"},
                                                {Qt::Key_AltGr, "alt_gr"},
                                                {Qt::Key_Meta, "cmd"},
                                                {Qt::Key_Super_L, "cmd_l"},
                                                {Qt::Key_Super_R, "cmd_r"},
                                                {Qt::Key_Space, "space"},
                                                {Qt::Key_Return, "enter"},
                                                {Qt::Key_Enter, "enter"},
                                                {Qt::Key_Tab, "tab"},
                                                {Qt::Key_Backtab, "tab"},
                                                {Qt::Key_Backspace, "backspace"},
                                                {Qt::Key_Delete, "delete"},
                                                {Qt::Key_Escape, "escape"},
                                                {Qt::Key_Insert, "insert"},
                                                {Qt::Key_Home, "home"},
                                                {Qt::Key_End, "end"},
                                                {Qt::Key_PageUp, "page_up"},
                                                {Qt::Key_PageDown, "page_down"},
                                                {Qt::Key_Up, "up"},
                                                {Qt::Key_Down, "down"},
                                                {Qt::Key_Left, "left"},
                                                {Qt::Key_Right, "right"},
                                                {Qt::Key_Menu, "menu"},
                                                {Qt::Key_Pause, "pause"},
                                                {Qt::Key_Print, "print_screen"},
                                                {Qt::Key_ScrollLock, "scroll_lock"},
                                                {Qt::Key_CapsLock, "caps_lock"},
                                                {Qt::Key_NumLock, "num_lock"}};
  return names;
}

}  // namespace

std::string window_key_name(int qt_key, const QString& text) {
  if (const auto it = special_names().find(qt_key); it != special_names().end()) return it->second;
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24)
    return "f" + std::to_string(qt_key - Qt::Key_F1 + 1);
  // The character typed; with Ctrl held the text is a control character,
  // and the key's own letter or digit names it.
  const QList<uint> points = text.toUcs4();
  if (points.size() == 1 && QChar::isPrint(points[0]) && !QChar::isSpace(points[0]))
    return text.toStdString();
  if ((qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) || (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9))
    return QString(QChar(qt_key)).toLower().toStdString();
  return {};
}

void WindowKeyCapture::start() {
  pressed_.clear();
  result_ = {};
  running_ = true;
}

WindowKeyCapture::Outcome WindowKeyCapture::press(int qt_key, const QString& text,
                                                  bool modifier_held) {
  if (!running_) return Outcome::going_on;
  const std::string name = normalised_key_name(window_key_name(qt_key, text));
  if (name.empty()) return Outcome::going_on;
  if (name == "escape" && !modifier_held) {
    running_ = false;
    return Outcome::cancelled;
  }
  if (std::find(pressed_.begin(), pressed_.end(), name) == pressed_.end()) pressed_.push_back(name);
  if (modifier_of(name)) return Outcome::going_on;
  running_ = false;
  result_ = KeyCombo::captured(pressed_);
  return Outcome::captured;
}

}  // namespace corvalt::ui
