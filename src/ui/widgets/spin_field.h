#pragma once

#include <QString>

#include "ui/widgets/rounded_frame.h"

namespace corvalt::ui {

class KitButton;
class KitEntry;

// A numeric field: a right-aligned entry and a column of two arrow buttons.
// Return commits and hands the focus to the window (whose focus loss commits
// once more); losing the focus commits while the window is shown. The
// field's rules belong to its owner, which follows the two signals.
class SpinField : public RoundedFrame {
  Q_OBJECT

 public:
  // `name` is what a screen reader says: "Interval", with the arrows
  // "Increase interval" and "Decrease interval".
  SpinField(const QString& name, int entry_width, QWidget* parent = nullptr);

  KitEntry* entry() const { return entry_; }
  QString text() const;
  // Rewrites the text only when it changes, so the cursor stays put.
  void set_text(const QString& text);

 signals:
  void committed();
  void stepped(int direction);  // +1 up, -1 down

 private:
  KitEntry* entry_ = nullptr;
};

}  // namespace corvalt::ui
