#include "ui/app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <exception>
#include <iostream>
#include <utility>

#include "input/deferred_input_service.h"
#include "input/hotkey_listener.h"
#include "storage/macro_library.h"
#include "storage/options_summary.h"
#include "storage/settings_store.h"
#include "storage/storage_error.h"
#include "theme/colors.h"
#include "ui/backdrop.h"
#include "ui/desktop_hotkey.h"
#include "ui/backend_connection.h"
#include "ui/first_exposure.h"
#include "ui/hotkey_activation.h"
#include "ui/library_listing.h"
#include "ui/macro/macro_panel.h"
#include "ui/overlays/options_overlay.h"
#include "ui/overlays/overlay_host.h"
#include "ui/resources.h"
#include "ui/run_controller.h"
#include "ui/scroll_canvas.h"
#include "ui/sections/action_section.h"
#include "ui/sections/bottom_bar.h"
#include "ui/sections/header.h"
#include "ui/sections/hotkey_section.h"
#include "ui/sections/interval_section.h"
#include "ui/sections/repeat_section.h"
#include "ui/sections/run_button.h"
#include "ui/theme.h"
#include "ui/widgets/kit_check_box.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/qcolor.h"
#include "ui/widgets/style_roles.h"

namespace corvalt {

using ui::qcolor;

namespace {

// The toolkit's dark appearance: what Qt itself draws (menus, tool tips, the
// scrollbar) gets dark roles; the kit paints everything else itself.
void apply_dark_appearance() {
  QPalette pal;
  const QColor window(0x2b, 0x2b, 0x2b), base(0x1d, 0x1e, 0x1e), text(0xdc, 0xe4, 0xee);
  pal.setColor(QPalette::Window, window);
  pal.setColor(QPalette::WindowText, text);
  pal.setColor(QPalette::Base, base);
  pal.setColor(QPalette::AlternateBase, window);
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  pal.setColor(QPalette::ButtonText, text);
  pal.setColor(QPalette::ToolTipBase, window);
  pal.setColor(QPalette::ToolTipText, text);
  pal.setColor(QPalette::PlaceholderText, QColor(0x9e, 0x9e, 0x9e));
  pal.setColor(QPalette::Highlight, QColor(0x1f, 0x6a, 0xa5));
  pal.setColor(QPalette::HighlightedText, Qt::white);
  pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x70));
  pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x70));
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x70));
  QApplication::setPalette(pal);
}

}  // namespace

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
  check_fixed_point();

  // The theme is loaded before anything is built, so every part is built
  // in its final colours.
  apply_dark_appearance();
  theme_->load(resource_path("assets/theme.json"), cfg_.accent());

  setWindowTitle("Corvalt");
  {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qcolor(theme_->palette().bg));
    setPalette(pal);
    setAutoFillBackground(true);
  }
  resize(WIDTH, 500);
  setFixedSize(WIDTH, 500);

  build();
  apply_accent(theme_->accent());
  wire();
  wired_ = true;
  // The hotkey works only once everything it may start is wired.
  install_hotkey();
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
  qApp->installEventFilter(this);  // on_click_defocus on every left press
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
  QPointer<App> self(this);
  settings_->set_failure_handler([self](const std::string& reason) {
    QMetaObject::invokeMethod(
        qApp,
        [self, reason] {
          if (!self || self->closed_ || self->save_failure_shown_) return;
          self->save_failure_shown_ = true;
          self->show_notice("settingsNotSavedBox",
                            QStringLiteral("Your settings could not be saved:\n%1\n\nThey are "
                                           "saved again with your next change.")
                                .arg(QString::fromStdString(reason)));
        },
        Qt::QueuedConnection);
  });
  last_snapshot_ = settings_snapshot();
  save_timer_ = new QTimer(this);
  save_timer_->setSingleShot(true);
  save_timer_->setInterval(2000);
  connect(save_timer_, &QTimer::timeout, this,
          [this] { settings_->save_in_background(settings_snapshot()); });
}

void App::watch_connection() {
  auto deferred = std::dynamic_pointer_cast<DeferredInputService>(input_);
  if (!deferred || deferred->state() == DeferredInputService::State::open) return;
  connection_ = std::make_unique<ui::BackendConnection>(deferred);
  connect(connection_.get(), &ui::BackendConnection::opened, this, [this] { attach_input(true); });
  connect(connection_.get(), &ui::BackendConnection::waiting_changed, this, &App::show_run_state);
  connect(connection_.get(), &ui::BackendConnection::failed, this, [this](const QString& why) {
    show_run_state();
    show_notice("inputFailedBox",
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
    own_input_filter_->on_device_button([this](bool pressed) { on_device_button(pressed); });
}

void App::check_fixed_point() {
  const Config defaults;
  if (cfg_.click_point_x == defaults.click_point_x && cfg_.click_point_y == defaults.click_point_y)
    return;
  const auto fits = [](std::int64_t x, std::int64_t y) {
    return x >= INT_MIN && x <= INT_MAX && y >= INT_MIN && y <= INT_MAX &&
           ui::OptionsOverlay::on_some_screen(Point{static_cast<int>(x), static_cast<int>(y)});
  };
  if (fits(cfg_.click_point_x, cfg_.click_point_y)) return;
  // A point that no screen shows would click at the nearest edge, as a typed
  // one is refused: it falls back as a bad value in the file does. The
  // coordinate that lies off every screen is named; both when each alone
  // would do.
  const bool x_bad = !fits(cfg_.click_point_x, defaults.click_point_y);
  const bool y_bad = !fits(defaults.click_point_x, cfg_.click_point_y);
  for (const auto& [bad, name] :
       {std::pair{x_bad || !y_bad, "click_point_x"}, std::pair{y_bad || !x_bad, "click_point_y"}})
    if (bad)
      std::cerr << "Corvalt: the setting \"" << name
                << "\" lies outside every screen; its default is used" << std::endl;
  cfg_.click_point_x = defaults.click_point_x;
  cfg_.click_point_y = defaults.click_point_y;
  cfg_.click_at_point = defaults.click_at_point;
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
  connect(bridge_.get(), &ui::HotkeyBridge::hotkey_button_captured, this,
          &App::on_hotkey_button_captured);
  connect(bridge_.get(), &ui::HotkeyBridge::key_captured, this, &App::on_key_captured);
  connect(bridge_.get(), &ui::HotkeyBridge::capture_cancelled, this, &App::on_capture_cancelled);
  connect(bridge_.get(), &ui::HotkeyBridge::capture_refused, this, &App::on_capture_refused);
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
          [this] { capture(ui::CaptureTarget::key_to_press); });
  connect(hotkey_, &ui::HotkeySection::change_requested, this,
          [this] { capture(ui::CaptureTarget::hotkey); });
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
    const QColor bg = qcolor(theme_->palette().bg);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, bg);
    setPalette(pal);
    canvas_->content()->set_background(bg);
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
    show_notice("recordFailedBox", QStringLiteral("Recording could not start: %1").arg(reason));
  });
  // A load that ends without playing (unreadable, replaced) ends the wait.
  connect(macro_, &macro::MacroPanel::load_settled, this, [this] {
    if (pending_play_ && !macro_->macro_loading()) cancel_pending_play();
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
  if (rethemed_) {
    const QColor entry_fill = qcolor(theme_->palette().entry_fill);
    for (auto* entry : part.findChildren<ui::KitEntry*>())
      if (ui::themed_entry(entry)) entry->set_fill(entry_fill);
  }
  apply_accent(theme_->accent());
}

// ---------------------------------------------------------------- run control

void App::toggle() {
  // Any thread. A post to an object that is destroyed before it runs is
  // dropped by Qt.
  QMetaObject::invokeMethod(
      this, [this] { do_toggle(); }, Qt::QueuedConnection);
}

void App::do_toggle() {
  note_settings_touched();  // a start commits what the cards hold
  // No entry field may keep the focus (losing it commits the field). A
  // keyboard or screen-reader user who pressed the run button keeps it
  // there, so the key that started the run also stops it.
  if (QApplication::focusWidget() != toggle_btn_) setFocus(Qt::OtherFocusReason);
  interval_->commit();
  repeat_->commit_count();
  repeat_->commit_duration();

  if (pending_play_) {
    cancel_pending_play();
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
  const auto limits = repeat_->commit_for_run();
  RunRequest request;
  request.action = cfg_.action_type;
  request.mouse_button = cfg_.mouse_button;
  request.key_combo = cfg_.key_to_press;
  request.interval_ms = cfg_.interval_ms;
  request.count = limits.count;
  request.duration_ms = limits.duration_ms;
  request.wiggle_shape = cfg_.wiggle_shape;
  request.click_type = cfg_.click_type;
  request.double_click_interval_ms = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  request.hold_ms = cfg_.hold_ms;
  if (cfg_.click_at_point)
    request.fixed_point =
        Point{static_cast<int>(cfg_.click_point_x), static_cast<int>(cfg_.click_point_y)};
  request.random_offset_ms = cfg_.random_offset_ms;
  request.safety_stop = cfg_.safety_stop;
  request.hold_until_stopped =
      (request.action == ActionKind::Click && cfg_.hold_until_stopped_click) ||
      (request.action == ActionKind::Key && cfg_.hold_until_stopped_key);
  run_->start(request);  // the running look follows state_changed
}

void App::handle_command(const InstanceCommand& command, CommandAnswer answer) {
  using Outcome = CommandReply::Outcome;
  if (closed_) return answer({Outcome::Closing, {}});
  if (command.kind == CommandKind::Status) return answer({Outcome::Done, status_line(status())});
  // A capture waits for keys from the keyboard; a command ends it as its
  // Cancel would, so that a run's own keys never become the combination.
  if (capture_target_) capture(*capture_target_);

  const bool busy = run_->running() || run_->recording() || pending_play_ ||
                    (connection_ && connection_->run_waiting());
  if (!busy && (command.kind == CommandKind::Toggle || command.kind == CommandKind::Start))
    if (auto why = command_start_refused()) return answer({Outcome::Refused, *why});
  switch (command.kind) {
    case CommandKind::Toggle:
      do_toggle();
      break;
    case CommandKind::Start:
      if (!busy) do_toggle();
      break;
    case CommandKind::Stop:
      if (busy) do_toggle();
      break;
    case CommandKind::Play: {
      // The macro may be in a file the window has not read yet: the answer
      // waits for the listing, which reads it on its worker.
      QPointer<App> self(this);
      listing_->request([self, name = command.macro_name,
                         answer = std::move(answer)](const std::vector<MacroSummary>& macros) {
        if (!self || self->closed_) return answer({Outcome::Closing, {}});
        self->play_listed(name, macros, answer);
      });
      return;
    }
    case CommandKind::Status:
      break;
  }
  // A run that waits for the input service answers once it has started,
  // or with the reason it cannot.
  if (connection_ && connection_->run_waiting() && command.kind != CommandKind::Stop)
    return connection_->answer_when_settled(std::move(answer));
  answer(command_done());
}

void App::play_listed(const std::string& name, const std::vector<MacroSummary>& macros,
                      const CommandAnswer& answer) {
  using Outcome = CommandReply::Outcome;
  // As if the user chose the Macro action and the macro, then Start.
  // An unknown name changes nothing, not even what runs.
  if (std::none_of(macros.begin(), macros.end(), [&](const auto& m) { return m.name == name; }))
    return answer({Outcome::UnknownMacro, {}});
  if (action_->action() != ActionKind::Macro) action_->choose(ActionKind::Macro);
  // The drop-down shows this listing before the macro is picked in it.
  macro::MacroPanel& panel = macro_panel();
  panel.show_listing(macros);
  // A small file loads at once and plays here; a large one is read on a
  // worker and plays once it has loaded (its failure shows in the window),
  // unless a stop came meanwhile.
  QPointer<App> self(this);
  const std::uint64_t seq = ++pending_play_seq_;
  const auto play = [self, seq] {
    if (!self || self->pending_play_seq_ != seq) return;
    self->pending_play_.reset();
    if (!self->run_->running() && self->macro_panel().has_events()) self->do_toggle();
  };
  pending_play_ = name;
  if (!panel.pick_macro(QString::fromStdString(name), play)) {
    pending_play_.reset();
    return answer({Outcome::UnknownMacro, {}});
  }
  if (!panel.macro_loading()) pending_play_.reset();
  show_run_state();
  // An unreadable file loads nothing; the events of another must not play.
  if (!panel.macro_loading() && (panel.loaded_macro_name() != name || !panel.has_events()))
    return answer({Outcome::EmptyMacro, {}});
  answer(command_done());
}

CommandReply App::command_done() {
  // The answer to a stop comes once the run has let go: no click or key of
  // it follows, and the keys of a combination it held are released.
  if (!run_->running()) run_->runner().wait_idle(500);
  return {CommandReply::Outcome::Done, {}};
}

std::optional<std::string> App::command_start_refused() {
  if (const auto why = connection_ ? connection_->failure() : std::nullopt)
    return "Corvalt cannot click or type on this display: " + why->toStdString();
  if (action_->action() != ActionKind::Macro || !run_->loaded_events().empty()) return {};
  // A start here would record. From the command line that happens only
  // with the record panel open (Record New), never by surprise: typing
  // that is not meant for a macro would be caught.
  if (bridge_->listening_error()) return bridge_->listener().no_recording_note();
  if (macro_ && macro_->edit_mode() == macro::MacroPanel::EditMode::Record) return {};
  return "No macro is loaded: use --play NAME, or pick the macro in the window";
}

void App::on_device_button(bool pressed) {
  if (pressed) {
    // On the run button, and not under another application's window.
    const QWidget* at = QApplication::widgetAt(QCursor::pos());
    device_press_on_run_button_ =
        run_->running() && at && (at == toggle_btn_ || toggle_btn_->isAncestorOf(at));
    return;
  }
  if (!std::exchange(device_press_on_run_button_, false)) return;
  // The press reached the button as a widget press unless the run held the
  // button down at that moment; then it never clicks, and stops the run
  // here. The widget press, when there was one, is still on its way as the
  // raw release comes: it is given time to arrive and clear the mark.
  device_stop_pending_ = true;
  QTimer::singleShot(kDeviceStopWaitMs, this, [this] {
    if (std::exchange(device_stop_pending_, false) && run_->running()) do_toggle();
  });
}

void App::cancel_pending_play() {
  pending_play_.reset();
  ++pending_play_seq_;
  show_run_state();
}

RunStatus App::status() const {
  RunStatus status;
  if (pending_play_ && !run_->running()) {
    status.activity = RunStatus::Activity::Playing;
    status.action = ActionKind::Macro;
    status.macro_name = *pending_play_;
  } else if (connection_ && connection_->run_waiting()) {
    // Counted as started, as a play whose macro is still read.
    status.action = action_->action();
    status.activity = status.action != ActionKind::Macro ? RunStatus::Activity::Running
                      : run_->loaded_events().empty()    ? RunStatus::Activity::Recording
                                                         : RunStatus::Activity::Playing;
  } else if (run_->recording()) {
    status.activity = RunStatus::Activity::Recording;
  } else if (run_->running()) {
    status.action = run_->run_action();
    status.activity = status.action == ActionKind::Macro ? RunStatus::Activity::Playing
                                                         : RunStatus::Activity::Running;
    if (status.activity == RunStatus::Activity::Playing && macro_)
      status.macro_name = macro_->loaded_macro_name();
    if (const std::string options = options_summary(cfg_, status.action); options != "defaults")
      status.options = options;
  }
  return status;
}

void App::close_for_signal() {
  closing_for_signal_ = true;
  close();
}

void App::toggle_macro() {
  // Only a playback's start reads the repeat choice.
  macro_panel().toggle([this] {
    const auto limits = repeat_->commit_for_run();
    return macro::MacroPanel::RepeatPolicy{limits.count, limits.duration_ms};
  });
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
      if (pending_play_ || (connection_ && connection_->run_waiting()))
        toggle_btn_->show_running();
      else
        set_stopped_ui();
      break;
  }
}

void App::show_run_failure(const QString& reason) {
  show_notice("runFailedBox", QStringLiteral("The run stopped: %1").arg(reason));
}

void App::show_notice(const char* name, const QString& text) {
  // One box of each kind: a failure that happens again updates the box
  // still open instead of stacking another on it.
  auto* box = findChild<QMessageBox*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
  if (box && !box->isVisible()) {
    box->setObjectName(QString());  // closed, and deleted once the event loop turns
    box = nullptr;
  }
  if (!box) {
    box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Corvalt"), text, QMessageBox::Ok,
                          this);
    box->setObjectName(QString::fromLatin1(name));
    box->setAttribute(Qt::WA_DeleteOnClose);
  }
  box->setText(text);
  box->open();
  box->raise();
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
    save_timer_->stop();
    settings_->stop_background();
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
      report_failed_save(e);
    }
  }
  // The close event is then accepted; the window is hidden and its owner
  // destroys it once the event loop returns.
}

void App::report_failed_save(const std::exception& error) {
  QString text;
  if (const auto* storage = dynamic_cast<const StorageError*>(&error)) {
    text = QStringLiteral("Your settings could not be saved to\n%1\n\n%2")
               .arg(QString::fromStdString(storage->path().string()),
                    QString::fromStdString(storage->reason()));
  } else {
    text = QStringLiteral("Your settings could not be saved:\n%1")
               .arg(QString::fromUtf8(error.what()));
  }
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Corvalt"), text, QMessageBox::Ok, this);
  box.setObjectName("saveFailedBox");
  box.exec();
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

void App::show_idle(ui::CaptureTarget target) {
  if (target == ui::CaptureTarget::hotkey && cfg_.hotkey_button)
    hotkey_->show_mouse_button(*cfg_.hotkey_button);
  else if (target == ui::CaptureTarget::hotkey)
    hotkey_->show_combo(cfg_.hotkey);
  else
    action_->show_key_combo(cfg_.key_to_press);
}

void App::capture(ui::CaptureTarget target) {
  if (capture_target_ == target) {
    // The button reads "Cancel": nothing changes.
    bridge_->cancel_capture();
    window_capture_.stop();
    on_capture_cancelled(target);
    return;
  }
  // A new capture replaces a running one, whose receiver is then never
  // called; that card's label goes back to its current combination.
  if (capture_target_) show_idle(*capture_target_);
  capture_target_ = target;
  if (target == ui::CaptureTarget::hotkey)
    hotkey_->show_capture_prompt();
  else
    action_->show_capture_prompt();
  // The hotkey as the key to repeat would stop every run at its first
  // press.
  std::function<bool(const KeyCombo&)> refuse;
  if (target == ui::CaptureTarget::key_to_press)
    refuse = [hotkey = cfg_.hotkey](const KeyCombo& keys) {
      return ui::presses_hotkey(keys, hotkey);
    };
  if (bridge_->listening_error())
    window_capture_.start();
  else
    bridge_->start_capture(target, std::move(refuse));
}

void App::on_capture_refused(ui::CaptureTarget target, const KeyCombo& combo) {
  if (capture_target_ == target) {
    capture_target_.reset();
    capture_end_.start();
  }
  show_idle(target);
  const QString keys = QString::fromStdString(format_hotkey(combo));
  const QString what = combo == cfg_.hotkey
                           ? QStringLiteral("%1 is the hotkey,").arg(keys)
                           : QStringLiteral("%1 presses the hotkey, %2,")
                                 .arg(keys, QString::fromStdString(format_hotkey(cfg_.hotkey)));
  show_notice("captureRefusedBox",
              QStringLiteral("%1 so it cannot be the key to repeat: a run would stop itself at "
                             "its first press. Choose another key.")
                  .arg(what));
}

void App::window_capture_press(QKeyEvent* event) {
  if (event->isAutoRepeat() || !capture_target_) return;
  const bool modifier_held = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier |
                                                   Qt::AltModifier | Qt::MetaModifier);
  const ui::CaptureTarget target = *capture_target_;
  switch (window_capture_.press(event->key(), event->text(), modifier_held)) {
    case ui::WindowKeyCapture::Outcome::going_on:
      break;
    case ui::WindowKeyCapture::Outcome::captured:
      if (target == ui::CaptureTarget::key_to_press &&
          ui::presses_hotkey(window_capture_.result(), cfg_.hotkey)) {
        on_capture_refused(target, window_capture_.result());
        break;
      }
      if (target == ui::CaptureTarget::hotkey) bridge_->set_hotkey(window_capture_.result());
      on_key_captured(target, window_capture_.result());
      break;
    case ui::WindowKeyCapture::Outcome::cancelled:
      on_capture_cancelled(target);
      break;
  }
}

void App::on_key_captured(ui::CaptureTarget target, const KeyCombo& combo) {
  note_settings_touched();
  // The hotkey itself was installed on the listener thread already.
  if (target == ui::CaptureTarget::hotkey) {
    cfg_.hotkey = combo;
    cfg_.hotkey_button.reset();
    hotkey_->show_combo(combo);
    if (desktop_hotkey_) desktop_hotkey_->change(combo);
  } else {
    cfg_.key_to_press = combo;
    action_->show_key_combo(combo);
  }
  if (capture_target_ == target) {
    capture_target_.reset();
    capture_end_.start();
  }
}

void App::on_hotkey_button_captured(MouseButton button) {
  note_settings_touched();
  // Installed on the listener thread already, as a captured key is.
  cfg_.hotkey_button = button;
  hotkey_->show_mouse_button(button);
  if (capture_target_ == ui::CaptureTarget::hotkey) {
    capture_target_.reset();
    capture_end_.start();
  }
}

void App::install_hotkey() {
  if (!cfg_.hotkey_button) {
    bridge_->set_hotkey(cfg_.hotkey);
    return;
  }
  hotkey_->show_mouse_button(*cfg_.hotkey_button);
  // Where the mouse cannot be heard the card says so; the setting stays for
  // the next X11 session.
  if (!bridge_->set_hotkey_button(*cfg_.hotkey_button)) {
    hotkey_->show_buttons_unavailable();
    schedule_fit();
  }
}

bool App::refuse_hotkey_button_run() {
  if (cfg_.action_type != ActionKind::Click || cfg_.hotkey_button != cfg_.mouse_button)
    return false;
  const QString button = QString::fromStdString(format_hotkey_button(cfg_.mouse_button));
  auto* box = new QMessageBox(
      QMessageBox::Information, QStringLiteral("Corvalt"),
      QStringLiteral("Not started: %1 is the hotkey, so clicking it would start and stop runs. "
                     "Choose another mouse button to click, or another hotkey.")
          .arg(button),
      QMessageBox::Ok, this);
  box->setObjectName("runRefusedBox");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
  return true;
}

void App::on_capture_cancelled(ui::CaptureTarget target) {
  if (capture_target_ != target) return;  // a newer capture replaced it
  capture_target_.reset();
  capture_end_.start();
  show_idle(target);
}

bool App::swallow_capture_key(QKeyEvent* event) {
  const bool press = event->type() == QEvent::KeyPress;
  const quint32 code = event->nativeScanCode();
  const bool held = capture_keys_down_.count(code) > 0;
  // The key that ended a capture can reach the window a moment after the
  // capture's result did: presses just after the end still belong to it.
  const bool settling = capture_end_.isValid() && capture_end_.elapsed() < 300;
  if (!capture_target_ && !held && !(press && settling)) return false;
  if (press)
    capture_keys_down_.insert(code);
  else if (!event->isAutoRepeat())
    capture_keys_down_.erase(code);
  return true;
}

void App::apply_accent(Rgb accent) {
  const auto [fill, hover] = glass_colors(accent);
  const QColor a = qcolor(accent), f = qcolor(fill), h = qcolor(hover);
  const QColor accent_hover = qcolor(darken(accent, 0.78));
  const QColor border = qcolor(theme_->palette().border);
  for (QWidget* w : canvas_->content()->findChildren<QWidget*>()) {
    if (!ui::accent_styled(w)) continue;
    if (auto* m = qobject_cast<ui::OptionMenu*>(w)) {
      m->set_colors(f, f);
      m->set_menu_colors(h, f);
    } else if (auto* r = qobject_cast<ui::KitRadioButton*>(w)) {
      r->set_accent(a, accent_hover);
      r->set_border_color(border);
    } else if (auto* c = qobject_cast<ui::KitCheckBox*>(w)) {
      c->set_accent(a, accent_hover);
      c->set_border_color(border);
    } else if (auto* b = qobject_cast<ui::KitButton*>(w)) {
      b->set_style(f, h, a, 1);
    }
  }
  if (!run_->running() && !run_->recording()) toggle_btn_->set_style(f, h, a, 1);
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

void App::on_click_defocus(QWidget* target) {
  for (QWidget* w = target; w; w = w->parentWidget())
    if (qobject_cast<QLineEdit*>(w)) return;  // the click goes into a field
  // A control that Tab left focused gives the focus back as well: the user
  // has moved to the mouse, and neither its ring nor a Space should stay
  // with a control the click did not touch.
  QWidget* focused = QApplication::focusWidget();
  if (focused && focused != this && focused->window() == this) setFocus(Qt::MouseFocusReason);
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

void App::note_settings_touched() {
  if (settings_check_posted_ || closed_ || !save_timer_) return;
  settings_check_posted_ = true;
  QTimer::singleShot(0, this, [this] {
    settings_check_posted_ = false;
    if (closed_) return;
    Config now = settings_snapshot();
    if (now == last_snapshot_) return;
    last_snapshot_ = std::move(now);
    save_timer_->start();
  });
}

void App::start_backdrop() {
  if (backdrop_started_) return;
  backdrop_started_ = true;
  backdrop_->refresh_mesh_background();
  backdrop_->start_scroll_watch();  // samples once now
}

bool App::eventFilter(QObject* watched, QEvent* event) {
  // Every setting is changed by the user's keys or mouse (menus and the
  // theme overlay included), by a capture, or by a start: the narrowest
  // place that sees them all without each card reporting its own.
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
      note_settings_touched();
      break;
    default:
      break;
  }
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
      watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyPress && window_capture_.running()) window_capture_press(key);
    if (swallow_capture_key(key)) return true;
  }
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* me = static_cast<QMouseEvent*>(event);
    auto* w = static_cast<QWidget*>(watched);
    // The run button has its press: its own click stops the run.
    if (w == toggle_btn_ || toggle_btn_->isAncestorOf(w))
      device_press_on_run_button_ = device_stop_pending_ = false;
    if (me->button() == Qt::LeftButton && w->window() == this) {
      // An ignored press travels up to the parents; handle it once, at the
      // widget that was pressed.
      const bool propagated = last_press_widget_ && me->timestamp() == last_press_ts_ &&
                              w->isAncestorOf(last_press_widget_);
      if (!propagated) {
        last_press_widget_ = w;
        last_press_ts_ = me->timestamp();
        on_click_defocus(w);
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace corvalt
