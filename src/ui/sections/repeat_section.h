#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "storage/config.h"
#include "ui/run_requests.h"
#include "ui/sections/card_parts.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt::ui {

class KitEntry;
class OptionMenu;
class SpinField;

// The repeat card: the three repeat modes, the count field and the duration
// field with its unit. It writes only `repeat_mode`, `repeat_count` and
// `repeat_duration_ms` of the settings.
class RepeatSection : public RoundedFrame {
  Q_OBJECT

 public:
  // The settings record must outlive the card (App owns both).
  RepeatSection(Config& cfg, QWidget* parent = nullptr);

  RepeatMode mode() const { return mode_; }
  // Chooses the mode as its radio button would.
  void choose(RepeatMode mode);
  // Shows the sub-panel of the chosen mode; emits layout_changed().
  void refresh_repeat_sub();

  void commit_count();
  void count_step(int direction);
  void commit_duration();
  void duration_step(int direction);
  void duration_unit_changed(TimeUnit unit);

  // At the start of a run: the mode into the settings, and the count (fixed)
  // or the time limit (timed). An unparsable count falls back to the stored
  // one; a count below 1 is raised to 1 and stored.
  RepeatLimits commit_for_run();
  // At the close: the mode; in the fixed mode the typed count, in every mode
  // the typed duration, each only when it parses. The fields keep their text.
  void commit_for_close();

  KitEntry* count_entry() const;
  KitEntry* duration_entry() const;
  OptionMenu* duration_unit_menu() const { return duration_unit_menu_; }

 signals:
  void layout_changed();

 private:
  TimeUnit duration_unit() const;

  Config& cfg_;
  RepeatMode mode_ = RepeatMode::Infinite;
  RadioGroup<RepeatMode> repeat_radios_;
  QWidget* count_sub_ = nullptr;
  QWidget* timed_sub_ = nullptr;
  QWidget* repeat_spacer_ = nullptr;
  SpinField* count_field_ = nullptr;
  SpinField* duration_field_ = nullptr;
  OptionMenu* duration_unit_menu_ = nullptr;
};

}  // namespace corvalt::ui
