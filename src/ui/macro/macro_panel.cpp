#include "ui/macro/macro_panel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

#include "input/macro_recorder.h"
#include "storage/config.h"
#include "storage/macro_library.h"
#include "storage/storage_error.h"
#include "theme/colors.h"
#include "ui/bidi_text.h"
#include "ui/field_rules.h"
#include "ui/hotkey_bridge.h"
#include "ui/kind_texts.h"
#include "ui/library_listing.h"
#include "ui/macro/action_delay_list.h"
#include "ui/macro/macro_events.h"
#include "ui/macro/macro_files.h"
#include "ui/run_controller.h"
#include "ui/sections/card_parts.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_check_box.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/qcolor.h"
#include "ui/widgets/spin_field.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::macro {

namespace {

using ui::qs;

// Why there is no recording in a Wayland session, short enough for the
// status line.

// A transparent row; widgets go in from the left.
QHBoxLayout* row_layout(QWidget* row) {
  return ui::make_row(row, 0, 0, 0, 0);
}

QVBoxLayout* column_layout(QWidget* w) {
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

ui::KitButton* make_button(const QString& text, int width, QWidget* parent, const char* name) {
  auto* b = new ui::KitButton(text, parent);
  b->setFixedWidth(width);
  b->setObjectName(name);
  return b;
}

// "permission denied" from "cannot write: Permission denied": the status
// line has room for the reason, not the whole path and step.
QString short_reason(const std::string& reason) {
  const auto colon = reason.rfind(": ");
  QString r = qs(colon == std::string::npos ? reason : reason.substr(colon + 2));
  if (!r.isEmpty()) r[0] = r[0].toLower();
  return r;
}

// The run button's click that started or stops a recording happened this
// recently.
constexpr qint64 kClickWindowMs = 1000;

}  // namespace

MacroPanel::MacroPanel(Services services, QWidget* parent)
    : QWidget(parent), s_(std::move(services)) {
  setObjectName("macro_panel");
  auto* column = column_layout(this);

  auto* selection_row = new QWidget(this);
  build_selection_row(selection_row);
  column->addSpacing(2);
  column->addWidget(selection_row);

  record_panel_ = new QWidget(this);
  record_panel_->setObjectName("record_panel");
  build_record_panel(record_panel_);
  record_panel_->hide();
  column->addWidget(record_panel_);

  status_label_ = new ui::KitLabel("No macro recorded", this);
  status_label_->setObjectName("macro_status");
  status_label_->setFont(ui::kit_font(12, false, ui::mono_font_family()));
  status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // One line, cut with an ellipsis when long: a wrapped name would change
  // the panel's height with every status, and a name can be any length.
  // The tool tip and screen readers have the whole text.
  status_label_->set_elided(true);
  status_label_->setAccessibleDescription(status_label_->text());
  column->addSpacing(6);
  column->addWidget(status_label_);

  files_ = new MacroFiles(this);
  connect(files_, &MacroFiles::progress_changed, this, [this] { show_progress(); });
  connect(&s_.listing, &ui::LibraryListing::busy_changed, this, [this] { show_progress(); });

  on_exact_changed(false);
}

MacroPanel::~MacroPanel() = default;

void MacroPanel::build_selection_row(QWidget* row) {
  auto* layout = row_layout(row);
  macro_dropdown_ = new ui::OptionMenu({kPlaceholderName}, row);
  macro_dropdown_->setObjectName("macro_dropdown");
  macro_dropdown_->setAccessibleName("Saved macro");
  macro_dropdown_->setFixedWidth(156);
  macro_dropdown_->set_value(kPlaceholderName);
  macro_dropdown_->set_on_changed([this](const QString& name) { on_macro_selected(name); });
  ui::set_accent_styled(macro_dropdown_);
  layout->addWidget(macro_dropdown_);

  record_new_button_ = make_button("Record New", 80, row, "record_new");
  // The kit's wide default face would cut the text at this width.
  record_new_button_->setFont(ui::kit_font(12));
  connect(record_new_button_, &QAbstractButton::clicked, this, [this] { record_new_macro(); });
  ui::set_accent_styled(record_new_button_);
  layout->addSpacing(8);
  layout->addWidget(record_new_button_);

  edit_button_ = make_button("Edit", 56, row, "edit_macro");
  edit_button_->setAccessibleName("Edit selected macro");
  connect(edit_button_, &QAbstractButton::clicked, this, [this] { edit_macro(); });
  ui::set_accent_styled(edit_button_);
  layout->addSpacing(6);
  layout->addWidget(edit_button_);

  // Red in every accent: it does not take the accent.
  delete_button_ = make_button(QString::fromUtf8("✕"), 30, row, "delete_macro");
  delete_button_->setAccessibleName("Delete selected macro");
  delete_button_->set_colors(ui::qcolor(RED), ui::qcolor(RED_HOVER));
  connect(delete_button_, &QAbstractButton::clicked, this, [this] { delete_selected_macro(); });
  layout->addSpacing(6);
  layout->addWidget(delete_button_);
  layout->addStretch(1);
}

void MacroPanel::build_record_panel(QWidget* panel) {
  auto* column = column_layout(panel);
  column->addSpacing(4);

  auto* name_row = new QWidget(panel);
  {
    auto* layout = row_layout(name_row);
    macro_name_entry_ = new ui::KitEntry(name_row);
    macro_name_entry_->setObjectName("macro_name");
    macro_name_entry_->setAccessibleName("Macro name");
    macro_name_entry_->setPlaceholderText(QString::fromUtf8("Name…"));
    macro_name_entry_->setFixedWidth(164);
    ui::set_themed_entry(macro_name_entry_);
    layout->addWidget(macro_name_entry_);
    save_button_ = make_button("Save", 60, name_row, "save_macro");
    save_button_->setAccessibleName("Save macro");
    connect(save_button_, &QAbstractButton::clicked, this, [this] { save_current_macro(); });
    ui::set_accent_styled(save_button_);
    layout->addSpacing(8);
    layout->addWidget(save_button_);
    layout->addStretch(1);
  }
  column->addSpacing(6);
  column->addWidget(name_row);

  exact_check_ = new ui::KitCheckBox("Exact Movements", panel);
  exact_check_->setObjectName("exact_movements");
  exact_check_->setChecked(s_.cfg.exact_movements);
  connect(exact_check_, &QAbstractButton::clicked, this, [this] { on_exact_changed(true); });
  ui::set_accent_styled(exact_check_);
  column->addSpacing(6);
  column->addWidget(exact_check_, 0, Qt::AlignLeft);

  auto* options = new QWidget(panel);
  auto* options_column = column_layout(options);

  exact_options_ = new QWidget(options);
  exact_options_->setObjectName("exact_options");
  {
    auto* layout = row_layout(exact_options_);
    layout->addWidget(new ui::KitLabel("Move threshold:", exact_options_));
    layout->addSpacing(6);
    threshold_field_ = new ui::SpinField("Move threshold", 50, exact_options_);
    threshold_field_->entry()->setObjectName("move_threshold");
    threshold_field_->set_text(QString::number(s_.cfg.move_threshold_px));
    connect(threshold_field_, &ui::SpinField::committed, this, &MacroPanel::threshold_committed);
    connect(threshold_field_, &ui::SpinField::stepped, this, &MacroPanel::threshold_step);
    layout->addWidget(threshold_field_);
    layout->addSpacing(4);
    layout->addWidget(new ui::KitLabel("px", exact_options_));
    layout->addStretch(1);
  }
  options_column->addWidget(exact_options_);

  fast_options_ = new QWidget(options);
  fast_options_->setObjectName("fast_options");
  {
    auto* layout = row_layout(fast_options_);
    layout->addWidget(new ui::KitLabel("Action delay:", fast_options_));
    layout->addSpacing(6);
    action_delay_field_ = new ui::SpinField("Action delay", 72, fast_options_);
    action_delay_field_->entry()->setObjectName("action_delay");
    const TimeUnit unit = s_.cfg.action_delay_unit;
    action_delay_field_->set_text(
        qs(format_action_delay(ad_ms_to_display(s_.cfg.action_delay_ms, unit), unit)));
    connect(action_delay_field_, &ui::SpinField::committed, this,
            &MacroPanel::action_delay_committed);
    connect(action_delay_field_, &ui::SpinField::stepped, this, &MacroPanel::action_delay_step);
    layout->addWidget(action_delay_field_);
    layout->addSpacing(4);
    action_delay_unit_ = new ui::OptionMenu(
        ui::kind_texts({TimeUnit::Ms, TimeUnit::Sec, TimeUnit::Min}), fast_options_);
    action_delay_unit_->setObjectName("action_delay_unit");
    action_delay_unit_->setAccessibleName("Action delay unit");
    action_delay_unit_->setFixedWidth(72);
    action_delay_unit_->set_value(ui::kind_text(unit));
    action_delay_unit_->set_on_changed(
        [this](const QString& u) { action_delay_unit_changed(ui::unit_from_text(u)); });
    ui::set_accent_styled(action_delay_unit_);
    layout->addWidget(action_delay_unit_);
    layout->addStretch(1);
  }
  options_column->addWidget(fast_options_);

  // The list stands 4 px below the options; the gap goes with it.
  action_delay_holder_ = new QWidget(options);
  auto* holder = column_layout(action_delay_holder_);
  holder->setContentsMargins(0, 4, 0, 0);
  action_delay_list_ =
      new ActionDelayList([this] { return s_.cfg.action_delay_ms; }, action_delay_holder_);
  holder->addWidget(action_delay_list_);
  action_delay_holder_->hide();
  options_column->addWidget(action_delay_holder_);
  column->addWidget(options);
}

// ---------------------------------------------------------------- run control

bool MacroPanel::has_events() const {
  return !s_.run.loaded_events().empty();
}

const EventList& MacroPanel::events() const {
  return s_.run.loaded_events();
}

bool MacroPanel::recording() const {
  return s_.run.recording();
}

bool MacroPanel::listening() const {
  return s_.run.recording() && !s_.run.record_starting();
}

void MacroPanel::toggle(const std::function<ui::RepeatLimits()>& repeat_limits) {
  if (s_.run.recording()) {
    stop_macro_recording();
  } else if (s_.run.running()) {
    // A playback, or a run of another action started before the switch.
    s_.run.stop();
  } else if (has_events()) {
    start_macro_playback(repeat_limits());
  } else {
    start_macro_recording();
  }
}

void MacroPanel::set_run_button(QWidget* button) {
  run_button_ = button;
  // A press that a guard swallows never clicks, so only the user's own
  // clicks are noted.
  if (auto* b = qobject_cast<QAbstractButton*>(button))
    connect(b, &QAbstractButton::clicked, this, [this] { run_button_clicked_.start(); });
}

bool MacroPanel::run_button_clicked_just_now() const {
  return run_button_ && run_button_clicked_.isValid() &&
         run_button_clicked_.elapsed() < kClickWindowMs;
}

namespace {

QRect screen_rect(QWidget* w) {
  if (!w) return {};
  const qreal ratio = w->devicePixelRatioF();
  const QPoint g = w->mapToGlobal(QPoint(0, 0));
  return QRect(QPoint(int(g.x() * ratio), int(g.y() * ratio)),
               QSize(int(w->width() * ratio), int(w->height() * ratio)));
}

}  // namespace

void MacroPanel::start_macro_recording() {
  if (s_.hotkeys.listening_error()) {
    set_status(QString::fromStdString(s_.hotkeys.listener().no_recording_note()));
    return;
  }
  started_by_click_ = run_button_clicked_just_now();
  stop_when_started_ = false;
  ++events_generation_;
  set_status("Recording...");
  threshold_committed();

  // Keys go to the recorder from now on; it drops them until it records.
  MacroRecorder& recorder = s_.run.recorder();
  s_.hotkeys.set_record_hooks([&recorder](const Key& k) { recorder.on_key_press(k); },
                              [&recorder](const Key& k) { recorder.on_key_release(k); });
  // The window keeps painting while the mouse listener starts.
  QPointer<MacroPanel> self(this);
  s_.run.record_async(s_.hotkey(), static_cast<double>(s_.cfg.move_threshold_px),
                      [self](const std::optional<std::string>& error) {
                        if (self) self->recording_started(error);
                      });
}

void MacroPanel::recording_started(const std::optional<std::string>& error) {
  if (error) {
    s_.hotkeys.set_record_hooks();
    // The status line has room for a few words; the window shows the reason
    // where it can be read whole.
    set_status("Recording could not start");
    emit recording_failed(qs(*error));
    return;
  }
  if (stop_when_started_) stop_macro_recording();
}

void MacroPanel::stop_macro_recording() {
  if (s_.run.record_starting()) {
    // The listener is still starting: stop as soon as it runs.
    stop_when_started_ = true;
    return;
  }
  s_.hotkeys.set_record_hooks();
  s_.run.finish_recording();
  loaded_name_.clear();
  ++events_generation_;
  const bool stopped_by_click = run_button_clicked_just_now();
  if (run_button_ && (started_by_click_ || stopped_by_click))
    s_.run.set_loaded_events(without_run_button_click(events(), screen_rect(run_button_),
                                                      started_by_click_, stopped_by_click));
  set_status(qs(macro::status_text(events())));
  update_action_delay_list_visibility();
}

void MacroPanel::abandon_recording() {
  if (!s_.run.recording()) return;
  s_.hotkeys.set_record_hooks();
  s_.run.abandon_recording();
  // "Recording..." would outlive the recording (leaving the Macro action
  // drops it); the callers that load something say so afterwards.
  set_status("Recording discarded");
}

void MacroPanel::stop_runner_and_recording() {
  s_.run.stop();
  abandon_recording();
}

void MacroPanel::start_macro_playback(const ui::RepeatLimits& limits) {
  action_delay_committed();
  // The runner keeps its own list: loading another macro later never
  // changes what this playback plays.
  s_.run.play(ui::play_request(s_.cfg, limits));
}

// ---------------------------------------------------------------- the panel's buttons

void MacroPanel::record_new_macro() {
  stop_runner_and_recording();
  if (s_.hotkeys.listening_error()) {
    set_status(QString::fromStdString(s_.hotkeys.listener().no_recording_note()));
    return;
  }
  ++events_generation_;
  macro_name_entry_->clear();
  s_.run.set_loaded_events(no_events());  // the run button reads "Record"
  loaded_name_.clear();
  update_action_delay_list_visibility();
  set_status("Press hotkey or Start to begin recording");
  edit_mode_ = EditMode::Record;
  exact_check_->setEnabled(true);
  show_record_panel();
}

void MacroPanel::edit_macro() {
  const QString name = macro_dropdown_->value();
  if (name == kPlaceholderName) return;
  load_saved_macro(name);
  edit_mode_ = EditMode::Edit;
  // Exact or fast stays as saved while the macro is edited.
  exact_check_->setEnabled(false);
  show_record_panel();
}

void MacroPanel::on_macro_selected(const QString& name) {
  if (name == kPlaceholderName) return;
  if (edit_mode_) hide_record_panel();
  load_saved_macro(name);
}

std::optional<MacroSummary> MacroPanel::find_macro(const QString& name) const {
  // The first file of that name, in the order the drop-down lists them.
  const std::string wanted = name.toStdString();
  for (const MacroSummary& m : listed_)
    if (m.name == wanted) return m;
  return std::nullopt;
}

void MacroPanel::load_saved_macro(const QString& name, std::function<void()> then) {
  const auto summary = find_macro(name);
  if (!summary || refused_while_busy(summary->path, name)) return;
  const std::uint64_t generation = ++events_generation_;
  progress_muted_ = false;
  loading_generation_ = generation;
  files_->load(summary->path,
               [this, generation, then = std::move(then)](std::optional<LoadedMacro> macro) {
                 // A later pick, Record New or recording has replaced it.
                 if (generation == events_generation_) {
                   loading_generation_.reset();
                   if (macro) {
                     apply_macro_data(*macro);
                     // Exact or fast stays as saved while the macro is edited, also
                     // when the Edit came while it loaded.
                     if (edit_mode_ == EditMode::Edit) exact_check_->setEnabled(false);
                     if (then) then();
                   }
                 }
                 emit load_settled();
               });
}

bool MacroPanel::refused_while_busy(const std::filesystem::path& path, const QString& name) {
  const auto busy = files_->busy(path);
  if (!busy) return false;
  set_status((*busy == MacroFiles::Kind::Load ? "Still loading: " : "Still saving: ") + name);
  return true;
}

void MacroPanel::show_progress() {
  QString text = files_->progress_text();
  if (text.isEmpty() && s_.listing.busy()) text = QString::fromUtf8("Loading…");
  if (text.isEmpty()) {
    if (progress_shown_) status_label_->setText(status_before_progress_);
    progress_shown_ = progress_muted_ = false;
    return;
  }
  if (progress_muted_) return;
  if (!progress_shown_) {
    status_before_progress_ = status_label_->text();
    progress_shown_ = true;
  }
  status_label_->setText(text);
}

void MacroPanel::apply_macro_data(LoadedMacro& loaded) {
  SavedMacro& macro = loaded.macro;
  stop_runner_and_recording();
  // Its events already have their per-action delay fields.
  s_.run.set_loaded_events(std::move(loaded.events));  // the run button reads "Start"
  loaded_rows_ = std::move(loaded.rows);
  s_.cfg.move_threshold_px = macro.move_threshold;
  exact_check_->setChecked(macro.exact);
  exact_check_->setEnabled(true);
  on_exact_changed(false);  // this also updates the action-delay list
  loaded_rows_.reset();     // used by the list, or not wanted by an exact macro
  threshold_field_->set_text(QString::number(macro.move_threshold));
  macro_name_entry_->setText(qs(macro.name));
  set_status(qs(loaded.status));
  loaded_name_ = macro.name;
}

void MacroPanel::save_current_macro() {
  const std::string name = macro_name_entry_->text().trimmed().toStdString();
  if (name.empty() || !has_events()) return;
  threshold_committed();
  if (refused_while_busy(macro_dir() / filename(name), qs(name))) return;
  const std::uint64_t generation = events_generation_;
  progress_muted_ = false;
  // The list is shared with the save, not copied: nobody changes it.
  files_->save(MacroToSave{name, s_.run.shared_events(), s_.cfg.move_threshold_px,
                           exact_check_->isChecked()},
               [this, name, generation](std::optional<std::string> error) {
                 if (error) {
                   // Nothing else changes, so the user can try again or under
                   // another name.
                   set_status("Not saved: " + short_reason(*error));
                   return;
                 }
                 // The save gave the listing the new file's summary: this
                 // listing (and a pick or Edit right after) does not read
                 // the file again.
                 refresh_macro_dropdown();
                 set_status("Saved: " + ui::isolated(qs(name)));
                 // The panel moves on only if nothing else was loaded or
                 // recorded while a long save ran.
                 if (generation != events_generation_) return;
                 loaded_name_ = name;
                 macro_dropdown_->set_value(qs(name));
                 exact_check_->setEnabled(true);
                 // Save pressed from the keyboard hides itself with the panel;
                 // Qt would pass the focus on to the next field (the
                 // interval), where the next key would edit it. The drop-down
                 // that shows the saved macro takes it, with the focus ring
                 // only if the keyboard had the focus on Save.
                 const QWidget* focused = QApplication::focusWidget();
                 if (focused && record_panel_->isAncestorOf(focused))
                   macro_dropdown_->setFocus(focused == save_button_ ? Qt::TabFocusReason
                                                                     : Qt::OtherFocusReason);
                 hide_record_panel();
               });
}

void MacroPanel::delete_selected_macro() {
  const QString name = macro_dropdown_->value();
  if (name == kPlaceholderName) return;
  try {
    // The file the listing read under that name, which is the macro Edit
    // and a pick load: its file name need not be the one the name maps to.
    if (const auto listed = find_macro(name)) delete_macro_file(listed->path);
  } catch (const StorageError& e) {
    set_status("Not deleted: " + short_reason(e.reason()));
    return;
  }
  refresh_macro_dropdown();
}

void MacroPanel::refresh_macro_dropdown(std::function<void()> then) {
  QPointer<MacroPanel> self(this);
  s_.listing.request([self, then = std::move(then)](const std::vector<MacroSummary>& macros) {
    if (!self) return;
    self->show_listing(macros);
    if (then) then();
  });
  // A listing begun elsewhere (the saved-macros list) before this panel
  // was built shows here too.
  if (s_.listing.busy()) show_progress();
}

void MacroPanel::show_listing(const std::vector<MacroSummary>& macros) {
  listed_ = macros;
  QStringList names;
  for (const MacroSummary& m : macros) names << qs(m.name);
  const QString shown = macro_dropdown_->value();
  if (names.isEmpty()) {
    macro_dropdown_->set_values({kPlaceholderName});
    macro_dropdown_->set_value(kPlaceholderName);
    return;
  }
  macro_dropdown_->set_values(names);
  macro_dropdown_->set_value(names.contains(shown) ? shown : names.front());
}

bool MacroPanel::pick_macro(const QString& name, std::function<void()> then) {
  if (name == kPlaceholderName || !macro_dropdown_->values().contains(name)) return false;
  macro_dropdown_->set_value(name);
  if (edit_mode_) hide_record_panel();
  load_saved_macro(name, std::move(then));
  return true;
}

// ---------------------------------------------------------------- record panel

void MacroPanel::on_exact_changed(bool fit) {
  const bool exact = exact_check_->isChecked();
  s_.cfg.exact_movements = exact;
  if (exact) {
    fast_options_->hide();
    action_delay_holder_->hide();
    action_delay_list_->clear();
    exact_options_->show();
  } else {
    exact_options_->hide();
    fast_options_->show();
    update_action_delay_list_visibility();
  }
  if (fit) request_fit();
}

void MacroPanel::request_fit() {
  // Shown and hidden parts nest a few layouts deep; their size caches are
  // brought up to date now, so that the window's fit measures the new size.
  for (QWidget* w : findChildren<QWidget*>())
    if (!w->isHidden()) w->updateGeometry();
  updateGeometry();
  emit fit_requested();
}

void MacroPanel::show_record_panel() {
  record_panel_->show();
  request_fit();
}

void MacroPanel::hide_record_panel() {
  edit_mode_.reset();
  record_panel_->hide();
  request_fit();
}

void MacroPanel::update_action_delay_list_visibility() {
  const bool was_shown = !action_delay_holder_->isHidden();
  // The rows that came with the loaded macro, else worked out here.
  std::optional<ActionDelayRows> rows = std::exchange(loaded_rows_, std::nullopt);
  if (rows && rows->events != s_.run.shared_events()) {
    release_events(std::move(rows->events));
    rows.reset();
  }
  if (!exact_check_->isChecked() && !rows) rows = action_delay_rows(s_.run.shared_events());
  const bool show = !exact_check_->isChecked() && !rows->rows.empty();
  // A hidden list lets go of the events, so another macro's take no memory.
  if (show)
    action_delay_list_->rebuild(std::move(*rows));
  else
    action_delay_list_->clear();
  if (rows) release_events(std::move(rows->events));
  action_delay_holder_->setVisible(show);
  if (show != was_shown) request_fit();
}

void MacroPanel::set_status(const QString& text) {
  // Shown over the progress of work still under way, until it ends.
  progress_shown_ = false;
  if ((files_ && files_->any_busy()) || s_.listing.busy()) progress_muted_ = true;
  status_label_->setText(text);
  // Screen readers hear a change of the description as it happens; the
  // event is sent here, as not every Qt sends one for a new description.
  status_label_->setAccessibleDescription(text);
  QAccessibleEvent changed(status_label_, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&changed);
}

QString MacroPanel::status_text() const {
  return status_label_->text();
}

// ---------------------------------------------------------------- numeric fields

void MacroPanel::commit_fields() {
  threshold_committed();
  action_delay_committed();
}

void MacroPanel::threshold_committed() {
  const auto r = threshold_commit(threshold_field_->text().toStdString(), s_.cfg.move_threshold_px);
  s_.cfg.move_threshold_px = r.value;
  threshold_field_->set_text(qs(r.text));
}

void MacroPanel::threshold_step(int direction) {
  const auto r = corvalt::threshold_step(threshold_field_->text().toStdString(),
                                         s_.cfg.move_threshold_px, direction);
  s_.cfg.move_threshold_px = r.value;
  threshold_field_->set_text(qs(r.text));
}

void MacroPanel::action_delay_committed() {
  const auto r = ad_commit(action_delay_field_->text().toStdString(), s_.cfg.action_delay_ms,
                           ui::unit_from_text(action_delay_unit_->value()));
  s_.cfg.action_delay_ms = r.value;
  action_delay_field_->set_text(qs(r.text));
}

void MacroPanel::action_delay_step(int direction) {
  const auto r = corvalt::ad_step(action_delay_field_->text().toStdString(), s_.cfg.action_delay_ms,
                                  ui::unit_from_text(action_delay_unit_->value()), direction);
  s_.cfg.action_delay_ms = r.value;
  action_delay_field_->set_text(qs(r.text));
}

void MacroPanel::action_delay_unit_changed(TimeUnit unit) {
  const auto r =
      ad_unit_change(action_delay_field_->text().toStdString(), s_.cfg.action_delay_ms, unit);
  s_.cfg.action_delay_ms = r.ms;
  s_.cfg.action_delay_unit = r.unit;
  action_delay_field_->set_text(qs(r.text));
}

}  // namespace corvalt::macro
