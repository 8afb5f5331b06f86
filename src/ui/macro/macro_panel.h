#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/event_record.h"
#include "model/kinds.h"
#include "ui/macro/macro_events.h"
#include "ui/run_requests.h"

namespace corvalt {
struct Config;
struct SavedMacro;
struct MacroSummary;
}  // namespace corvalt

namespace corvalt::ui {
class HotkeyBridge;
class LibraryListing;
class RunController;
class KitButton;
class KitCheckBox;
class KitEntry;
class KitLabel;
class OptionMenu;
class SpinField;
}  // namespace corvalt::ui

namespace corvalt::macro {

class ActionDelayList;
class MacroFiles;
struct LoadedMacro;

// The Macro action's panel: pick, record, edit, save and delete macros,
// choose exact or fast playback with their settings and the per-action
// delays, and run the Macro action's recording and playback for the run
// button and the hotkey, through the run controller, which holds the loaded
// (or recorded) events and whose state the run button shows.
class MacroPanel : public QWidget {
  Q_OBJECT
 public:
  enum class EditMode { Record, Edit };

  struct Services {
    Config& cfg;  // UI thread only
    ui::RunController& run;
    ui::HotkeyBridge& hotkeys;
    ui::LibraryListing& listing;
    std::function<std::vector<std::string>()> hotkey;  // the hotkey's key names
  };

  explicit MacroPanel(Services services, QWidget* parent = nullptr);
  ~MacroPanel() override;

  // The run button or the hotkey in the Macro action: stop a recording,
  // stop a run, play the loaded events, or record.
  // `repeat_limits` is asked only when a playback starts.
  void toggle(const std::function<ui::RepeatLimits()>& repeat_limits);
  // Reloads the drop-down's entries from the library; loads nothing. The
  // drop-down keeps the names it has while files are read (the status line
  // says "Loading…"); `then` runs once it shows the listing.
  void refresh_macro_dropdown(std::function<void()> then = {});
  // Shows a listing made elsewhere in the drop-down, as its refresh would.
  void show_listing(const std::vector<MacroSummary>& macros);
  // Picks the saved macro `name` among those the drop-down lists, as a
  // choice in it does (what runs stops, the macro is loaded); false when it
  // lists no macro of that name, and then nothing changes. `then` runs once
  // the macro has loaded (at once for a small file, later for one read on
  // the worker); not when it cannot be read, or when another pick or a
  // recording replaced it.
  bool pick_macro(const QString& name, std::function<void()> then = {});
  // Whether a macro picked last is still being read.
  bool macro_loading() const {
    return loading_generation_ && *loading_generation_ == events_generation_;
  }
  // The saved macro whose events are loaded; empty for a recording not
  // saved yet, or nothing loaded.
  const std::string& loaded_macro_name() const { return loaded_name_; }
  // Ends a recording and drops what it caught (leaving the Macro action,
  // closing the window).
  void abandon_recording();
  // Commits the threshold and action-delay fields.
  void commit_fields();
  // The run button, whose own click is kept out of recordings.
  void set_run_button(QWidget* button);

  bool has_events() const;
  const EventList& events() const;
  bool recording() const;
  // A recording whose mouse listener has started.
  bool listening() const;
  std::optional<EditMode> edit_mode() const { return edit_mode_; }
  QString status_text() const;

  ActionDelayList* action_delay_list() const { return action_delay_list_; }
  // Where macro files are read and written.
  MacroFiles& files() const { return *files_; }

 signals:
  // Part of the panel was shown or hidden: the window fits itself once the
  // handler at hand has returned.
  void fit_requested();
  // A load asked for has ended: loaded, unreadable, or replaced by a later
  // change of what is loaded. After its `then`.
  void load_settled();
  // A recording could not start; `reason` says why, in full.
  void recording_failed(const QString& reason);

 private:
  void build_selection_row(QWidget* parent);
  void build_record_panel(QWidget* parent);

  void start_macro_recording();
  void recording_started(const std::optional<std::string>& error);
  void stop_macro_recording();
  void start_macro_playback(const ui::RepeatLimits& limits);
  void stop_runner_and_recording();

  void record_new_macro();
  void edit_macro();
  void delete_selected_macro();
  void save_current_macro();
  void on_macro_selected(const QString& name);
  void on_exact_changed(bool fit);
  void apply_macro_data(LoadedMacro& loaded);
  void request_fit();
  void show_record_panel();
  void hide_record_panel();
  void update_action_delay_list_visibility();
  std::optional<MacroSummary> find_macro(const QString& name) const;
  // Loads the saved macro `name`, on a worker when it is large.
  void load_saved_macro(const QString& name, std::function<void()> then = {});
  // A load or save of `path` under way: says so in the status line.
  bool refused_while_busy(const std::filesystem::path& path, const QString& name);
  // The status line's progress: a load's or save's, else "Loading…" while
  // the library's files are read.
  void show_progress();

  void threshold_committed();
  void threshold_step(int direction);
  void action_delay_committed();
  void action_delay_step(int direction);
  void action_delay_unit_changed(TimeUnit unit);
  void set_status(const QString& text);
  bool run_button_clicked_just_now() const;

  Services s_;
  std::optional<EditMode> edit_mode_;
  std::string loaded_name_;
  std::optional<std::uint64_t> loading_generation_;  // the load under way
  // A stop asked for while the recording's listener was still starting.
  bool stop_when_started_ = false;

  // The run button and whether its click started or is stopping the
  // recording.
  QPointer<QWidget> run_button_;
  QElapsedTimer run_button_clicked_;
  bool started_by_click_ = false;

  ui::OptionMenu* macro_dropdown_ = nullptr;
  ui::KitButton* record_new_button_ = nullptr;
  ui::KitButton* edit_button_ = nullptr;
  ui::KitButton* delete_button_ = nullptr;
  QWidget* record_panel_ = nullptr;
  ui::KitEntry* macro_name_entry_ = nullptr;
  ui::KitButton* save_button_ = nullptr;
  ui::KitCheckBox* exact_check_ = nullptr;
  QWidget* exact_options_ = nullptr;
  QWidget* fast_options_ = nullptr;
  ui::SpinField* threshold_field_ = nullptr;
  ui::SpinField* action_delay_field_ = nullptr;
  ui::OptionMenu* action_delay_unit_ = nullptr;
  QWidget* action_delay_holder_ = nullptr;
  ActionDelayList* action_delay_list_ = nullptr;
  ui::KitLabel* status_label_ = nullptr;

  MacroFiles* files_ = nullptr;
  // What the drop-down lists: the latest listing's summaries, whose files a
  // pick, Edit and Delete use.
  std::vector<MacroSummary> listed_;
  // The action-delay rows that came with the macro just loaded, for the
  // list to adopt instead of working them out again.
  std::optional<ActionDelayRows> loaded_rows_;
  // Counts the changes of what is loaded (a load asked for, Record New, a
  // recording): a load that finishes after a later change is dropped.
  std::uint64_t events_generation_ = 0;
  // The status line while it shows the progress of a load or save, and what
  // it showed before; another status text mutes the progress until the work
  // under way ends.
  bool progress_shown_ = false;
  bool progress_muted_ = false;
  QString status_before_progress_;
};

}  // namespace corvalt::macro
