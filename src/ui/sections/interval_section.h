#pragma once

#include <QString>
#include <string>

#include "storage/config.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt::ui {

class KitEntry;
class KitLabel;
class OptionMenu;
class SpinField;

// The interval card: its title, the interval spin field and the unit menu,
// and each action's remembered interval. It writes only `interval_ms` and
// the per-action interval fields of the settings.
class IntervalSection : public RoundedFrame {
  Q_OBJECT

 public:
  // The settings record must outlive the card (App owns both).
  IntervalSection(Config& cfg, QWidget* parent = nullptr);

  // The field rules of the interval: commit the typed text, step by the
  // arrows, re-read the text in a new unit.
  void commit();
  void step(int direction);
  void unit_changed(TimeUnit unit);

  // The action's interval pair becomes `interval_ms` and the shown unit.
  void save_action_interval(ActionKind action);
  // `interval_ms` and the unit menu take the action's remembered pair,
  // without the unit rule.
  void restore_action_interval(ActionKind action);
  // "Repeat Delay" for the macro action, "Interval" otherwise.
  void set_title_for(ActionKind action);

  KitEntry* entry() const;
  OptionMenu* unit_menu() const { return unit_menu_; }

  // The unit the menu shows.
  TimeUnit unit() const;

 private:
  Config& cfg_;
  KitLabel* title_label_ = nullptr;
  SpinField* field_ = nullptr;
  OptionMenu* unit_menu_ = nullptr;
};

}  // namespace corvalt::ui
