#include "ui/app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

#include "input/deferred_input_service.h"
#include "input/hotkey_listener.h"
#include "storage/settings_store.h"
#include "theme/colors.h"
#include "ui/backdrop.h"
#include "ui/backend_connection.h"
#include "ui/click_defocus.h"
#include "ui/desktop_hotkey.h"
#include "ui/device_stop.h"
#include "ui/first_exposure.h"
#include "ui/hotkey_activation.h"
#include "ui/instance_commands.h"
#include "ui/key_capture.h"
#include "ui/library_listing.h"
#include "ui/macro/macro_panel.h"
#include "ui/notices.h"
#include "ui/overlays/options_overlay.h"
#include "ui/overlays/overlay_host.h"
#include "ui/resources.h"
#include "ui/run_controller.h"
#include "ui/run_requests.h"
#include "ui/scroll_canvas.h"
#include "ui/sections/action_section.h"
#include "ui/sections/bottom_bar.h"
#include "ui/sections/header.h"
#include "ui/sections/hotkey_section.h"
#include "ui/sections/interval_section.h"
#include "ui/sections/repeat_section.h"
#include "ui/sections/run_button.h"
#include "ui/settings_autosave.h"
#include "ui/theme.h"
#include "ui/widgets/qcolor.h"

namespace corvalt {

using ui::qcolor;

// The settings come first: every part below is built from them. The
// listener and the runner exist before any part that may start a run.
App::App(std::shared_ptr<InputService> input, QWidget* parent)
    : QWidget(parent),
      input_(std::move(input)),
      settings_(std::make_unique<SettingsStore>()),
      cfg_(settings_->load()),
      run_(std::make_unique<ui::RunController>(*input_)),  // runner and recorder
      hk_(std::make_unique<HotkeyListener>(*input_)),
      bridge_(std::make_unique<ui::HotkeyBridge>(*hk_)),  // the listener's UI-thread face
      theme_(std::make_unique<ui::Theme>()),
      listing_(std::make_unique<ui::LibraryListing>()) {
  if (bridge_->listening_error())
    std::cerr << "Corvalt: global hotkeys are unavailable: " << *bridge_->listening_error()
              << std::endl;
  ui::OptionsOverlay::fall_back_off_screen_point(cfg_);

  // The theme is loaded before anything is built, so every part is built
  // in its final colours.
  ui::Theme::apply_toolkit_palette();
  theme_->load(resource_path("assets/theme.json"), cfg_.accent());

  setWindowTitle("Corvalt");
  theme_->fill_window(*this);
  setAutoFillBackground(true);
  resize(WIDTH, 500);
  setFixedSize(WIDTH, 500);

  build();
  apply_accent();
  wire();
  wired_ = true;
  // The hotkey works only once everything it may start is wired.
  if (!capture_->install_saved_hotkey()) schedule_fit();
  // In a Wayland session the desktop holds the hotkey, where it offers
  // global shortcuts; its presses and releases act as the listener's do.
  if (ui::DesktopHotkey::wanted()) {
    desktop_hotkey_ =
        std::make_unique<ui::DesktopHotkey>(*hotkey_, cfg_.hotkey, !bridge_->listening_error());
    connect(desktop_hotkey_.get(), &ui::DesktopHotkey::pressed, this,
            [this] { activation_->pressed(); });
    connect(desktop_hotkey_.get(), &ui::DesktopHotkey::released, this,
            [this] { activation_->released(); });
  }
  qApp->installEventFilter(this);  // the keys of a capture
  device_stop_ = std::make_unique<ui::DeviceStop>(
      *toggle_btn_, [this] { return run_->running(); }, [this] { do_toggle(); });
  defocus_ = std::make_unique<ui::ClickDefocus>(*this);
  watch_connection();
  if (!connection_) attach_input(false);
  // The backdrop's first image is built on a thread while the window is
  // polished, created and mapped; it and the colours sampled from it are
  // taken when the window is first exposed (see showEvent), before its first
  // frame, or on the next turn of the event loop if that comes first.
  backdrop_->build_next_in_background();
  fit_window();
  QTimer::singleShot(0, this, &App::start_backdrop);

  // A desktop user never reads standard error: a save that fails while the
  // window is open is said in it, once.
  autosave_ =
      std::make_unique<ui::SettingsAutosave>(*settings_, [this] { return settings_snapshot(); });
  connect(autosave_.get(), &ui::SettingsAutosave::save_failed, this, [this](const QString& reason) {
    if (closed_) return;
    ui::show_notice(*this, "settingsNotSavedBox",
                    QStringLiteral("Your settings could not be saved:\n%1\n\nThey are "
                                   "saved again with your next change.")
                        .arg(reason));
  });
}

void App::watch_connection() {
  auto deferred = std::dynamic_pointer_cast<DeferredInputService>(input_);
  if (!deferred || deferred->state() == DeferredInputService::State::open) return;
  connection_ = std::make_unique<ui::BackendConnection>(deferred);
  connect(connection_.get(), &ui::BackendConnection::opened, this, [this] { attach_input(true); });
  connect(connection_.get(), &ui::BackendConnection::waiting_changed, this, &App::show_run_state);
  connect(connection_.get(), &ui::BackendConnection::failed, this, [this](const QString& why) {
    show_run_state();
    ui::show_notice(*this, "inputFailedBox",
                    QStringLiteral("Corvalt cannot click or type on this display:\n%1").arg(why));
  });
  set_stopped_ui();
}

void App::attach_input(bool relisten) {
  if (relisten) {
    hk_->listen(*input_);
    if (bridge_->listening_error()) {
      std::cerr << "Corvalt: global hotkeys are unavailable: " << *bridge_->listening_error()
                << std::endl;
      hotkey_->show_not_global();
      schedule_fit();
    }
    show_run_state();
  }
  // Clicks and keys that a run or a playback sends must not operate this
  // window; anybody else's input (an assistive or remote tool pressing Stop)
  // does.
  own_input_filter_ = input_->filter_own_input([this] { return run_->running(); });
  if (own_input_filter_)
    own_input_filter_->on_device_button(
        [this](bool pressed) { device_stop_->on_device_button(pressed); });
}

App::~App() {
  if (qApp) qApp->removeEventFilter(this);
  if (macro_) macro_->abandon_recording();
  // No listener callback and no run may reach the window once it starts to
  // go: stop the listener first (it posts the toggle and the captures), then
  // the runner.
  hk_->stop();
  run_->stop();
}

// ---------------------------------------------------------------- building

void App::build() {
  canvas_ = new ui::ScrollCanvas(this);
  backdrop_ = new ui::Backdrop(*canvas_, this);
  QWidget* content = canvas_->content();

  header_ = new ui::Header(content);
  canvas_->add_section(header_, 14, 4);
  toggle_btn_ = new ui::RunButton(theme_->accent(), content);
  canvas_->add_section(toggle_btn_, 5, 5);
  action_ = new ui::ActionSection(cfg_, content);
  canvas_->add_section(action_, 4, 4);
  // The run button exists before the action card, which gives it the
  // stopped look of the saved action ("Record" for a macro not yet
  // recorded).
  set_stopped_ui();
  interval_ = new ui::IntervalSection(cfg_, content);
  canvas_->add_section(interval_, 4, 4);
  repeat_ = new ui::RepeatSection(cfg_, content);
  canvas_->add_section(repeat_, 4, 4);
  hotkey_ = new ui::HotkeySection(cfg_.hotkey, content);
  if (bridge_->listening_error()) hotkey_->show_not_global();
  canvas_->add_section(hotkey_, 4, 4);
  bottom_bar_ = new ui::BottomBar(content);
  canvas_->add_section(bottom_bar_, 4, 20);
  overlays_ = new ui::OverlayHost(this, *theme_, *listing_);
  // The macro panel is built when the Macro action is first chosen, unless
  // it is the saved action; its sub-panel shows without a refresh_action_sub.
  if (action_->action() == ActionKind::Macro) macro_panel().refresh_macro_dropdown();
  schedule_fit();
}

// The parts talk through these connections only.
void App::wire() {
  capture_ = std::make_unique<ui::KeyCapture>(cfg_, *bridge_, *hotkey_, *action_);
  commands_ = std::make_unique<ui::InstanceCommands>(ui::InstanceCommands::Parts{
      .cfg = cfg_,
      .run = *run_,
      .listing = *listing_,
      .action = *action_,
      .hotkeys = *bridge_,
      .capture = *capture_,
      .macro_panel = [this]() -> macro::MacroPanel& { return macro_panel(); },
      .built_macro_panel = [this] { return macro_; },
      .connection = [this] { return connection_.get(); },
      .toggle = [this] { do_toggle(); }});
  connect(toggle_btn_, &QAbstractButton::clicked, this, [this] { toggle(); });
  activation_ = std::make_unique<ui::HotkeyActivation>(ui::HotkeyActivation::Window{
      .mode = [this] { return cfg_.hotkey_mode; },
      .busy = [this] { return run_->running() || run_->recording(); },
      .holds_apply =
          [this] {
            return action_->action() != ActionKind::Macro ||
                   (!run_->recording() && !run_->loaded_events().empty());
          },
      .toggle = [this] { do_toggle(); },
  });
  connect(bridge_.get(), &ui::HotkeyBridge::hotkey_pressed, this,
          [this] { activation_->pressed(); });
  connect(bridge_.get(), &ui::HotkeyBridge::hotkey_released, this,
          [this] { activation_->released(); });
  connect(capture_.get(), &ui::KeyCapture::captured, this, [this] { autosave_->touched(); });
  connect(capture_.get(), &ui::KeyCapture::hotkey_keys_changed, this, [this](const KeyCombo& keys) {
    if (desktop_hotkey_) desktop_hotkey_->change(keys);
  });
  connect(capture_.get(), &ui::KeyCapture::refused, this,
          [this](const QString& text) { ui::show_notice(*this, "captureRefusedBox", text); });
  connect(commands_.get(), &ui::InstanceCommands::pending_changed, this, &App::show_run_state);
  // Tab can reach a control scrolled out of view: bring it in.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && canvas_->content()->isAncestorOf(now)) canvas_->ensureWidgetVisible(now, 0, 12);
  });
  connect(run_.get(), &ui::RunController::state_changed, this, &App::show_run_state);
  connect(run_.get(), &ui::RunController::state_changed, this, [this] {
    if (run_->state() == ui::RunController::State::stopped) activation_->run_ended();
  });
  connect(run_.get(), &ui::RunController::run_failed, this, &App::show_run_failure);
  connect(action_, &ui::ActionSection::action_chosen, this, &App::refresh_action_sub);
  connect(action_, &ui::ActionSection::sub_panel_built, this,
          [this](QWidget* sub) { take_current_colours(*sub); });
  connect(action_, &ui::ActionSection::options_requested, this,
          [this] { overlays_->show_options_overlay(cfg_, action_->action(), *input_); });
  connect(action_, &ui::ActionSection::change_key_requested, this,
          [this] { capture_->capture(ui::CaptureTarget::key_to_press); });
  connect(hotkey_, &ui::HotkeySection::change_requested, this,
          [this] { capture_->capture(ui::CaptureTarget::hotkey); });
  connect(repeat_, &ui::RepeatSection::layout_changed, this, &App::schedule_fit);
  connect(hotkey_, &ui::HotkeySection::layout_changed, this, &App::schedule_fit);
  connect(bottom_bar_, &ui::BottomBar::help_requested, overlays_, &ui::OverlayHost::show_help);
  connect(bottom_bar_, &ui::BottomBar::macros_requested, overlays_,
          &ui::OverlayHost::show_macros_overlay);
  connect(bottom_bar_, &ui::BottomBar::theme_requested, this,
          [this] { overlays_->show_theme_overlay(cfg_); });
  // A retheme, after the theme has recoloured the palette: the window fill,
  // the backdrop rebuilt and re-sampled, the entries, then the accent.
  connect(theme_.get(), &ui::Theme::changed, this, [this] {
    cfg_.set_accent(theme_->accent());  // written with the other settings at closing
    theme_->fill_window(*this);
    canvas_->content()->set_background(qcolor(theme_->palette().bg));
    backdrop_->forget_image();
    backdrop_->refresh_mesh_background();
    backdrop_->retint_all();
    rethemed_ = true;
    take_current_colours(*canvas_->content());
  });
}

macro::MacroPanel& App::macro_panel() {
  if (macro_) return *macro_;
  macro_ = new macro::MacroPanel({cfg_, *run_, *bridge_, *listing_, [this] {
                                    // A button that is the hotkey goes by its word, as the recorder
                                    // names clicks.
                                    return cfg_.hotkey_button
                                               ? std::vector{name(*cfg_.hotkey_button)}
                                               : cfg_.hotkey.names();
                                  }});
  action_->set_macro_panel(macro_);
  macro_->set_run_button(toggle_btn_);
  connect(macro_, &macro::MacroPanel::fit_requested, this, &App::schedule_fit);
  connect(macro_, &macro::MacroPanel::recording_failed, this, [this](const QString& reason) {
    ui::show_notice(*this, "recordFailedBox",
                    QStringLiteral("Recording could not start: %1").arg(reason));
  });
  // A load that ends without playing (unreadable, replaced) ends the wait.
  connect(macro_, &macro::MacroPanel::load_settled, this, [this] {
    if (commands_) commands_->load_settled();
  });
  // A delete in the saved-macros list updates the panel's drop-down at once.
  connect(overlays_, &ui::OverlayHost::macro_deleted, macro_,
          [this] { macro_->refresh_macro_dropdown(); });
  take_current_colours(*macro_);
  return *macro_;
}

void App::take_current_colours(QWidget& part) {
  // Built with the window, a part had them from the start.
  if (!wired_) return;
  if (rethemed_) theme_->fill_entries(part);
  apply_accent();
}

// ---------------------------------------------------------------- run control

void App::toggle() {
  // Any thread. A post to an object that is destroyed before it runs is
  // dropped by Qt.
  QMetaObject::invokeMethod(
      this, [this] { do_toggle(); }, Qt::QueuedConnection);
}

void App::do_toggle() {
  autosave_->touched();  // a start commits what the cards hold
  // No entry field may keep the focus (losing it commits the field). A
  // keyboard or screen-reader user who pressed the run button keeps it
  // there, so the key that started the run also stops it.
  if (QApplication::focusWidget() != toggle_btn_) setFocus(Qt::OtherFocusReason);
  interval_->commit();
  repeat_->commit_count();
  repeat_->commit_duration();

  if (commands_->play_pending()) {
    commands_->cancel_pending_play();
    return;
  }
  // Before the input service is open, the run waits for it.
  if (connection_ && connection_->hold_toggle([this] { do_toggle(); })) return;
  if (action_->action() == ActionKind::Macro) {
    toggle_macro();
    return;
  }
  if (run_->running()) {
    run_->stop();  // the stopped look follows state_changed at once
    return;
  }

  cfg_.action_type = action_->action();
  action_->commit(cfg_);
  if (refuse_hotkey_button_run()) return;
  const ui::RepeatLimits limits = repeat_->commit_for_run();
  const int double_click_ms = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  run_->start(
      ui::run_request(cfg_, limits, double_click_ms));  // the running look follows state_changed
}

void App::handle_command(const InstanceCommand& command, CommandAnswer answer) {
  commands_->handle(command, std::move(answer));
}

RunStatus App::status() const {
  return commands_->status();
}

void App::close_for_signal() {
  closing_for_signal_ = true;
  close();
}

void App::toggle_macro() {
  // Only a playback's start reads the repeat choice.
  macro_panel().toggle([this] { return repeat_->commit_for_run(); });
}

void App::show_run_state() {
  switch (run_->state()) {
    case ui::RunController::State::recording:
      toggle_btn_->show_recording();
      break;
    case ui::RunController::State::running:
      toggle_btn_->show_running();
      break;
    case ui::RunController::State::stopped:
      if ((commands_ && commands_->play_pending()) || (connection_ && connection_->run_waiting()))
        toggle_btn_->show_running();
      else
        set_stopped_ui();
      break;
  }
}

void App::show_run_failure(const QString& reason) {
  ui::show_notice(*this, "runFailedBox", QStringLiteral("The run stopped: %1").arg(reason));
}

void App::set_stopped_ui() {
  if (const auto text = connection_ ? connection_->button_text() : std::nullopt)
    return toggle_btn_->show_stopped(*text, theme_->accent());
  const bool record = action_->action() == ActionKind::Macro && run_->loaded_events().empty();
  toggle_btn_->show_stopped(record ? "Record" : "Start", theme_->accent());
}

void App::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    closed_ = true;
    commands_->close();
    on_close();
  }
  event->accept();
}

void App::on_close() {
  // What the fields hold goes into the record before it is written: an
  // unfinished edit counts as the user's last word.
  if (macro_) {
    macro_->abandon_recording();
    macro_->commit_fields();
  }
  interval_->commit();

  cfg_.action_type = action_->action();
  interval_->save_action_interval(cfg_.action_type);

  action_->commit(cfg_);
  repeat_->commit_for_close();

  std::exception_ptr save_failure;
  try {
    // The last word is the close's: a background save still waiting would
    // write an older record after it.
    autosave_->stop();
    if (settings_->save(cfg_) == SaveResult::read_only)
      std::cerr << "Corvalt: the settings file " << save_path().string()
                << " is read-only; the settings were not written" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "Corvalt: could not save settings: " << e.what() << std::endl;
    save_failure = std::current_exception();
  }

  // A user often closes the window to stop a runaway run: nothing may go on
  // running (or stay held) while the box below waits for an answer.
  run_->stop();
  hk_->stop();

  // The user closing the window is told before it goes; a logout or kill
  // (a signal) has nobody to answer a box, so only the line above remains.
  if (save_failure && !closing_for_signal_) {
    try {
      std::rethrow_exception(save_failure);
    } catch (const std::exception& e) {
      ui::report_failed_save(*this, e);
    }
  }
  // The close event is then accepted; the window is hidden and its owner
  // destroys it once the event loop returns.
}

// ---------------------------------------------------------------- cards

void App::refresh_action_sub() {
  const ActionKind action = action_->action();

  // Leaving the Macro action abandons a recording: what it caught is
  // dropped.
  if (action != ActionKind::Macro && macro_) macro_->abandon_recording();
  if (action == ActionKind::Macro) macro_panel();

  interval_->commit();
  interval_->save_action_interval(cfg_.action_type);  // still the action being left
  cfg_.action_type = action;
  action_->show_sub(action);
  interval_->restore_action_interval(action);
  interval_->set_title_for(action);

  // A run in progress keeps its button look and its parameters.
  if (!run_->running() && !run_->recording()) {
    if (action == ActionKind::Macro) macro_panel().refresh_macro_dropdown();
    set_stopped_ui();
  }
  schedule_fit();
}

void App::schedule_fit() {
  // Once the handler that showed or hid a part has returned, so the layout
  // is settled, and before the window paints again: posted events come
  // before the paint, which Qt posts at a low priority, so the window never
  // paints at the height it is about to leave. The requests until then
  // share one fit.
  if (fit_posted_) return;
  fit_posted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        fit_posted_ = false;
        fit_window();
      },
      Qt::QueuedConnection);
}

bool App::refuse_hotkey_button_run() {
  const auto why = ui::hotkey_button_refusal(cfg_);
  if (why) ui::show_information(*this, "runRefusedBox", QString::fromStdString(*why));
  return why.has_value();
}

void App::apply_accent() {
  theme_->style_accent_controls(*canvas_->content());
  if (!run_->running() && !run_->recording()) theme_->style_accent_button(*toggle_btn_);
}

// ---------------------------------------------------------------- layout

int App::max_height() const {
  int limit = MAX_H;
  // Never taller than the screen can show: its available height less the
  // window manager's frame (known once the window is decorated).
  if (const QScreen* s = screen()) {
    const int frame = isVisible() ? std::max(0, frameGeometry().height() - height()) : 0;
    limit = std::min(limit, s->availableGeometry().height() - frame);
  }
  return std::max(1, limit);
}

void App::fit_window() {
  const int max_h = max_height();
  const int width = canvas_->canvas_width();
  canvas_->set_item_widths(width);
  const int first = canvas_->relayout();
  // The scrollbar is decided on the first height only; beyond the limit the
  // canvas scrolls. Only a scrollbar that came or went changes the width
  // and with it the sections' heights.
  canvas_->set_scrollbar_shown(first > max_h);
  canvas_->fill_window();
  int content = first;
  if (canvas_->canvas_width() != width) {
    canvas_->set_item_widths(canvas_->canvas_width());
    content = canvas_->relayout();
  }
  setFixedSize(WIDTH, std::min(std::max(MIN_H, content), max_h));
  canvas_->fill_window();
  canvas_->update_scroll_region();
  backdrop_->refresh_mesh_background();
}

void App::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_) {
    shown_ = true;
    // The window itself holds the focus at first, not the first entry,
    // which Qt would pick when the window becomes active.
    setFocus(Qt::OtherFocusReason);
    // The height limit depends on the screen the window is on, and on its
    // frame, known only once it is shown.
    schedule_fit();
    if (QWindow* w = windowHandle()) {
      connect(w, &QWindow::screenChanged, this, &App::schedule_fit);
      ui::on_first_exposure(w, [this] { start_backdrop(); });
    }
  }
}

void App::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!canvas_) return;
  canvas_->fill_window();
  canvas_->update_scroll_region();
}

Config App::settings_snapshot() const {
  Config c = cfg_;
  c.action_type = action_->action();
  interval_field(c, c.action_type) = c.interval_ms;
  interval_unit_field(c, c.action_type) = interval_->unit();
  action_->commit(c);
  c.repeat_mode = repeat_->mode();
  return c;
}

void App::start_backdrop() {
  if (backdrop_started_) return;
  backdrop_started_ = true;
  backdrop_->refresh_mesh_background();
  backdrop_->start_scroll_watch();  // samples once now
}

bool App::eventFilter(QObject* watched, QEvent* event) {
  const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
  if (key && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this &&
      capture_->take_key(static_cast<QKeyEvent*>(event)))
    return true;
  return QWidget::eventFilter(watched, event);
}

}  // namespace corvalt
