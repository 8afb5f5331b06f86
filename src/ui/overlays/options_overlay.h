#pragma once

#include <QString>
#include <optional>

#include "input/input_service.h"
#include "storage/config.h"
#include "ui/overlays/overlay_frame.h"

class QButtonGroup;

namespace corvalt::ui {

class KitButton;
class KitCheckBox;
class KitEntry;
class KitLabel;
class KitRadioButton;
class OptionMenu;

// What the session lets the options do: the safety stop needs the user's
// own pointer moves told apart from the program's; a pick needs the pointer
// held for the window until the click.
struct OptionsAvailable {
  bool safety_stop = true;
  bool pick_point = true;
};

// The overlay titled "Options": the options of one action, written into the
// settings as they change. Mouse Click: click type, position (under the
// pointer or a fixed point, typed or picked), hold; Click, Key(s) Press and
// Mouse Wiggle: the random offset; Macro: the playback speed; every action:
// the safety stop and the pick, shown disabled with the reason where they
// cannot work, and the hotkey mode (toggle, or hold to run). Click and Key(s)
// Press also hold their press until the run stops.
class OptionsOverlay : public OverlayFrame {
  Q_OBJECT
 public:
  // `cfg` must outlive the overlay.
  OptionsOverlay(QWidget* window, Config& cfg, ActionKind action, OptionsAvailable available);

  // Sets the fixed point (and chooses it) unless it lies outside every
  // screen, which is refused with a line saying so. Returns whether it took.
  bool set_point(Point p);
  // One line under the options: a refusal, or what a pick did.
  void show_status(const QString& text);
  QString status() const;

  // Whether (x, y), in screen pixels, lies on some screen.
  static bool on_some_screen(Point p);
  // A fixed point from the settings file that no screen shows falls back to
  // the default point, and clicks go under the pointer, with a line naming
  // the setting.
  static void fall_back_off_screen_point(Config& cfg);

 signals:
  // "Pick point": the next left click anywhere is to set the point.
  void pick_point_requested();

 private:
  void add_row(const QString& label, QWidget* field, int label_width = 165);
  KitEntry* make_entry(const char* object_name, const QString& accessible_name, int width);
  void commit_hold();
  void commit_offset();
  void commit_point();
  void show_point();
  // A disabled option's reason, below it, also told to screen readers.
  void add_reason(QWidget* option, const char* object_name, const QString& why);

  Config& cfg_;
  ActionKind action_;
  OptionMenu* click_type_ = nullptr;
  KitRadioButton* under_pointer_ = nullptr;
  KitRadioButton* fixed_point_ = nullptr;
  KitEntry* x_ = nullptr;
  KitEntry* y_ = nullptr;
  KitButton* pick_ = nullptr;
  KitEntry* hold_ = nullptr;
  KitCheckBox* hold_until_stopped_ = nullptr;
  OptionMenu* hotkey_mode_ = nullptr;
  KitEntry* offset_ = nullptr;
  OptionMenu* speed_ = nullptr;
  KitCheckBox* safety_ = nullptr;
  KitLabel* status_ = nullptr;
};

// "0.25×" and so on, as the speed menu shows a speed.
QString speed_text(double speed);

}  // namespace corvalt::ui
