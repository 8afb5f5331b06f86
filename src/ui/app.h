#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/hotkey_listener.h"
#include "input/input_service.h"
#include "model/instance_command.h"
#include "storage/config.h"
#include "storage/macro_library.h"
#include "ui/hotkey_bridge.h"
#include "ui/window_key_capture.h"

class QKeyEvent;
class QTimer;

namespace corvalt {

class SettingsStore;

namespace test {
class AppPeer;
}

namespace ui {
class ActionSection;
class BackendConnection;
class Backdrop;
class DesktopHotkey;
class BottomBar;
class Header;
class HotkeyActivation;
class HotkeySection;
class IntervalSection;
class LibraryListing;
class OverlayHost;
class RepeatSection;
class RunButton;
class RunController;
class ScrollCanvas;
class Theme;
}  // namespace ui

namespace macro {
class MacroPanel;
}

// The program's one window. It composes the parts (theme, run controller,
// hotkey bridge, scroll canvas, backdrop, sections) and wires them in one
// place; construction and shutdown follow a fixed order (see app.cpp).
class App : public QWidget {
  Q_OBJECT

 public:
  static constexpr int WIDTH = 430;
  static constexpr int MIN_H = 300;
  static constexpr int MAX_H = 650;

  // The input service must outlive the window. Settings come from, and go
  // to, the files under the home directory.
  explicit App(std::shared_ptr<InputService> input, QWidget* parent = nullptr);
  ~App() override;

  // The run button's and the hotkey's request: posts the toggle to the UI
  // thread. Any thread.
  void toggle();
  // Fits the window's height to the content and refreshes the backdrop.
  void fit_window();
  // The tallest the window may be: 650, or less on a screen that cannot
  // show that much.
  int max_height() const;
  // The settings record as the window holds it now.
  const Config& config() const { return cfg_; }
  // A command from outside (`corvalt --toggle` and the others), carried out
  // as the run button and the hotkey would; UI thread. `answer` gets the
  // reply: before this returns, or for a `play` whose macro is found by a
  // listing that reads files, once the listing has arrived.
  using CommandAnswer = std::function<void(const CommandReply&)>;
  void handle_command(const InstanceCommand& command, CommandAnswer answer);
  // What runs now, as --status reports it.
  RunStatus status() const;
  // Closes as the user's close would, for a termination signal: nobody is
  // there to answer a box, so a failed save is not shown.
  void close_for_signal();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class test::AppPeer;

  // A fixed point from the settings file that no screen shows falls back to
  // the default point, and clicks go under the pointer, with a line naming
  // the setting.
  void check_fixed_point();
  // Attaches what needs the input service open: the keyboard listener
  // (listened anew with `relisten`, for a service that opened since the
  // window was built) and the filter of the program's own input.
  void attach_input(bool relisten);
  // The window's face of an input service that opens in the background.
  void watch_connection();
  void build();
  void wire();
  // The macro panel, built the first time it is asked for.
  macro::MacroPanel& macro_panel();
  // A part built after the window (a sub-panel, the macro panel), or the
  // whole window after a retheme, takes the current colours: the accent,
  // and a retheme's entry fill.
  void take_current_colours(QWidget& part);
  // Shows the backdrop's first image, samples its colours and follows the
  // canvas from then on; once.
  void start_backdrop();
  void do_toggle();
  // The `play` command once the library has been listed.
  void play_listed(const std::string& name, const std::vector<MacroSummary>& macros,
                   const CommandAnswer& answer);
  CommandReply command_done();
  // A `play` whose macro is still being read counts as a started run: the
  // status names it, the run button reads Stop, and any stop cancels it so
  // that nothing plays once the file is in.
  bool play_pending() const { return pending_play_.has_value(); }
  void cancel_pending_play();
  // A press or release of a physical pointing device's button, heard
  // wherever the pointer is: a press on the run button during a run stops
  // it, also when the run holds the button down so that the window gets no
  // press of its own.
  void on_device_button(bool pressed);
  static constexpr int kDeviceStopWaitMs = 120;
  // Why a start or toggle from the command line is not carried out, when
  // it would record without the record panel open.
  std::optional<std::string> command_start_refused();
  void toggle_macro();
  void set_stopped_ui();
  void show_run_state();
  // A box that says why a run stopped by itself (a key the input service
  // cannot type, a display that went away), without holding up the window.
  void show_run_failure(const QString& reason);
  // A box without holding up the window, one per `name`: shown again with
  // the new text while the last one is still open.
  void show_notice(const char* name, const QString& text);
  void on_close();
  // A modal box with the settings path and the reason a save at close failed.
  void report_failed_save(const std::exception& error);
  void refresh_action_sub();
  void schedule_fit();
  void apply_accent(Rgb accent);
  void on_click_defocus(QWidget* target);
  void capture(ui::CaptureTarget target);
  void on_key_captured(ui::CaptureTarget target, const KeyCombo& combo);
  void on_capture_cancelled(ui::CaptureTarget target);
  void on_capture_refused(ui::CaptureTarget target, const KeyCombo& combo);
  void on_hotkey_button_captured(MouseButton button);
  // Installs the saved hotkey, a mouse button or keys, at start-up.
  void install_hotkey();
  // A click run of the button that is the hotkey is refused: says so in a
  // box and returns true.
  bool refuse_hotkey_button_run();
  // The card of `target` shows its current combination again.
  void show_idle(ui::CaptureTarget target);
  // Keys pressed during a capture belong to it, not to the window's controls
  // (a Space must not press the focused "Cancel"); whether `event` is one.
  bool swallow_capture_key(QKeyEvent* event);
  // Where the listener hears no keys, a capture takes the keys the window
  // receives; a press during such a capture.
  void window_capture_press(QKeyEvent* event);
  // The record as a save at this moment would write it: the cards' current
  // choices included, typed text that is not committed yet left out.
  Config settings_snapshot() const;
  // Something may have changed a setting: once the event at hand is
  // handled, a changed record (re)starts the short wait before it is saved.
  void note_settings_touched();

  // Members, in construction order.
  std::shared_ptr<InputService> input_;
  std::unique_ptr<SettingsStore> settings_;
  Config cfg_;
  std::unique_ptr<ui::RunController> run_;
  std::unique_ptr<HotkeyListener> hk_;
  std::unique_ptr<ui::HotkeyBridge> bridge_;
  std::unique_ptr<ui::Theme> theme_;
  std::unique_ptr<ui::LibraryListing> listing_;  // the macro library's, for every part
  // The hotkey's presses and releases as starts and stops (toggle or hold).
  std::unique_ptr<ui::HotkeyActivation> activation_;
  // The hotkey through the desktop's global shortcuts (Wayland sessions).
  std::unique_ptr<ui::DesktopHotkey> desktop_hotkey_;
  // Set while the input service opens in the background (and after it
  // failed): the run asked for meanwhile waits there.
  std::unique_ptr<ui::BackendConnection> connection_;

  ui::ScrollCanvas* canvas_ = nullptr;
  ui::Backdrop* backdrop_ = nullptr;
  ui::Header* header_ = nullptr;
  ui::RunButton* toggle_btn_ = nullptr;
  ui::ActionSection* action_ = nullptr;
  ui::IntervalSection* interval_ = nullptr;
  ui::RepeatSection* repeat_ = nullptr;
  ui::HotkeySection* hotkey_ = nullptr;
  ui::BottomBar* bottom_bar_ = nullptr;
  ui::OverlayHost* overlays_ = nullptr;  // over the canvas, a child of the window
  macro::MacroPanel* macro_ = nullptr;   // built when first needed
  bool wired_ = false;
  bool fit_posted_ = false;        // a fit is asked for and not run yet
  bool backdrop_started_ = false;  // the first image shown, its colours sampled
  bool rethemed_ = false;          // a retheme has recoloured the entries

  // The capture that runs, so that a replaced capture's label can go back
  // to its combination.
  std::optional<ui::CaptureTarget> capture_target_;
  ui::WindowKeyCapture window_capture_;
  bool closed_ = false;
  bool shown_ = false;
  bool closing_for_signal_ = false;
  // The macro a `play` waits for, while its file is read; the sequence
  // number tells a cancelled wait from a later one.
  std::optional<std::string> pending_play_;
  std::uint64_t pending_play_seq_ = 0;
  // A device press on the run button during a run, until its release; then
  // a stop waits for a widget press that would make it a click.
  bool device_press_on_run_button_ = false;
  bool device_stop_pending_ = false;
  // The press being handled, so that its propagation to the parents of the
  // pressed widget does not run the focus handling again.
  QPointer<QWidget> last_press_widget_;
  std::uint64_t last_press_ts_ = 0;
  // The keys that were down during a capture, and when the last one ended.
  std::set<quint32> capture_keys_down_;
  QElapsedTimer capture_end_;
  // Settings are saved a short while after the last change, so that a
  // session that dies loses at most that while.
  QTimer* save_timer_ = nullptr;
  Config last_snapshot_;
  bool settings_check_posted_ = false;
  bool save_failure_shown_ = false;  // a background save's failure, said once
  // Keeps what a run synthesises (clicks resting on the run button, keys,
  // a playback's clicks) from operating this window. Last: it goes before
  // the run controller whose state it reads.
  std::unique_ptr<OwnInputFilter> own_input_filter_;
};

}  // namespace corvalt
