#pragma once

#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "input/hotkey_listener.h"
#include "input/input_service.h"
#include "model/instance_command.h"
#include "storage/config.h"
#include "storage/macro_library.h"
#include "ui/hotkey_bridge.h"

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
class DeviceStop;
class BottomBar;
class ClickDefocus;
class Header;
class HotkeyActivation;
class HotkeySection;
class InstanceCommands;
class KeyCapture;
class IntervalSection;
class LibraryListing;
class OverlayHost;
class RepeatSection;
class RunButton;
class RunController;
class ScrollCanvas;
class SettingsAutosave;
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
  void toggle_macro();
  void set_stopped_ui();
  void show_run_state();
  // A box that says why a run stopped by itself (a key the input service
  // cannot type, a display that went away), without holding up the window.
  void show_run_failure(const QString& reason);
  void on_close();
  void refresh_action_sub();
  void schedule_fit();
  // The accent on the controls that follow it, and on the run button unless
  // a run shows its own look.
  void apply_accent();
  // A click run of the button that is the hotkey is refused: says so in a
  // box and returns true.
  bool refuse_hotkey_button_run();
  // The record as a save at this moment would write it: the cards' current
  // choices included, typed text that is not committed yet left out.
  Config settings_snapshot() const;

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

  bool closed_ = false;
  bool shown_ = false;
  bool closing_for_signal_ = false;
  // The window's helpers without widgets of their own; they go before the
  // widgets they use.
  std::unique_ptr<ui::KeyCapture> capture_;
  std::unique_ptr<ui::InstanceCommands> commands_;
  std::unique_ptr<ui::ClickDefocus> defocus_;
  std::unique_ptr<ui::DeviceStop> device_stop_;
  std::unique_ptr<ui::SettingsAutosave> autosave_;
  // Keeps what a run synthesises (clicks resting on the run button, keys,
  // a playback's clicks) from operating this window. Last: it goes before
  // the run controller whose state it reads.
  std::unique_ptr<OwnInputFilter> own_input_filter_;
};

}  // namespace corvalt
