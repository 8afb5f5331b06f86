#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/auto_action.h"
#include "engine/event_record.h"
#include "input/hotkey_listener.h"
#include "input/input_service.h"
#include "input/macro_recorder.h"
#include "storage/config.h"

class QScrollArea;
class QScrollBar;
class QLabel;
class QLineEdit;

namespace corvalt::ui {
class HotkeyBridge;
class RunController;
class SyntheticInputFilter;
class RoundedFrame;
class KitButton;
class KitRadioButton;
class KitCheckBox;
class OptionMenu;
class KitEntry;
class KitLabel;
}  // namespace corvalt::ui

namespace corvalt::macro {
class MacroPanel;
}

namespace corvalt {

// The scrolling content widget: paints the window background (and, once it
// exists, the backdrop image) behind the sections, which sit on it at
// absolute positions.
class Canvas : public QWidget {
 public:
  explicit Canvas(QWidget* parent = nullptr);
  void set_background(const QColor& color);
  // The image drawn at the content origin over the background; a null image
  // draws nothing.
  void set_backdrop(const QImage& image);
  const QColor& background() const { return background_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
  QImage backdrop_;
};

// The program's one window. Construction follows a fixed order (settings,
// runner, hotkey listener, recorder, theme, sections, hotkey, fit); see app.cpp.
class App : public QWidget {
  Q_OBJECT

 public:
  // The input service must outlive the window. Settings come from, and go
  // to, the files under the home directory.
  explicit App(std::shared_ptr<InputService> input, QWidget* parent = nullptr);
  ~App() override;

  // --- run control (any thread for _toggle; UI thread for the rest)
  void _toggle();
  void _do_toggle();
  void _set_stopped_ui();
  // The run button follows the run controller: recording, running, stopped.
  void _show_run_state();
  void _on_close();
  // The Macro action's run control (record / play), handed to the macro
  // panel.
  void _toggle_macro();

  // --- layout and scrolling
  void _build();
  void _set_item_widths(int canvas_width);
  int _relayout();
  void _fit_window();
  void _on_mousewheel(int angle_delta_y);  // Qt angle delta (120 per notch)
  void _on_mousewheel_linux(int button);   // X11 wheel button 4 or 5
  void _on_click_defocus(QWidget* target);
  QWidget* _build_header(QWidget* parent);
  ui::KitButton* _build_toggle_btn(QWidget* parent);
  QWidget* _build_bottom_bar(QWidget* parent);
  // The canvas's width as the layout sees it: the viewport's, 430 when 0.
  int _canvas_width() const;

  // --- accent and tint
  void _apply_accent(const std::string& accent);
  static std::string _scroll_tint(double fraction);
  void _retint_glass_cards();
  void _retint_blend_frames();
  void _retint_bg_only();
  void _refresh_mesh_background();
  // The backdrop colours behind the widget's four corners (top-left,
  // top-right, bottom-right, bottom-left) for the band from top to bottom;
  // nothing without a backdrop image.
  std::optional<std::array<std::string, 4>> _corner_colors(const QWidget* widget, int top,
                                                           int bottom) const;
  // Re-samples after every change of the visible part of the content;
  // re-arms itself every 150 ms for the life of the window.
  void _scroll_watch_tick();
  // The top and bottom of the visible area as fractions of the content.
  std::pair<double, double> _visible_fractions() const;

  // --- numeric fields (spin field = entry + arrow column)
  struct SpinField {
    ui::KitEntry* entry = nullptr;
    QWidget* column = nullptr;
  };
  SpinField _build_spinbox(QWidget* parent, std::function<void(int)> step, int width = 72);
  void _entry_committed();
  void _interval_step(int direction);
  void _unit_changed(const QString& unit);
  void _count_committed();
  void _count_step(int direction);
  void _duration_committed();
  void _duration_step(int direction);
  void _duration_unit_changed(const QString& unit);

  // --- cards (app_cards.cpp)
  QWidget* _build_action_section(QWidget* parent);
  QWidget* _build_interval_section(QWidget* parent);
  QWidget* _build_repeat_section(QWidget* parent);
  QWidget* _build_hotkey_section(QWidget* parent);
  void _refresh_action_sub();
  void _build_macro_panel(QWidget* parent);
  void _save_action_interval(const std::string& action);
  void _restore_action_interval(const std::string& action);
  void _refresh_repeat_sub();
  // The count or time limit of the repeat choice, which it copies into the
  // settings record.
  std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> _repeat_policy();
  void _capture_key();
  void _change_hotkey();

  // --- read by tests and the later macro panel
  Config& cfg() { return _cfg; }
  // key_to_press and hotkey are written by capture receivers on the
  // listener thread; read them through these on the UI thread.
  std::vector<std::string> key_to_press() const;
  std::vector<std::string> hotkey() const;
  AutoAction& runner() { return *_action; }
  ui::RunController& run_controller() { return *run_; }
  HotkeyListener& hotkey_listener() { return *_hk; }
  int content_height() const { return _content_height; }

  // Members, in construction order.
  std::shared_ptr<InputService> input_;
  Config _cfg;
  mutable std::mutex cfg_keys_mutex_;  // guards _cfg.key_to_press and _cfg.hotkey
  // The runner and the recorder belong to the run controller.
  std::unique_ptr<ui::RunController> run_;
  AutoAction* _action = nullptr;
  std::unique_ptr<HotkeyListener> _hk;
  std::unique_ptr<ui::HotkeyBridge> hk_bridge_;
  std::vector<QPointer<ui::KitButton>> _accent_btns;
  std::vector<QPointer<ui::KitRadioButton>> _accent_radios;
  std::vector<QPointer<ui::KitCheckBox>> _accent_checks;  // take the accent as the radios do
  std::vector<QPointer<ui::OptionMenu>> _accent_menus;
  QPointer<QWidget> _overlay;
  QPointer<QWidget> _ov_pick_btn;
  MacroRecorder* _recorder = nullptr;
  std::vector<QPointer<ui::RoundedFrame>> _glass_cards;
  std::vector<QPointer<ui::RoundedFrame>> _blend_frames;
  std::vector<QPointer<QWidget>> _bg_only_widgets;
  std::vector<QPointer<ui::KitEntry>> _themed_entries;
  std::optional<std::pair<double, double>> _last_scroll_pos;
  // The backdrop image (null until the first refresh) and the size it was
  // built for (forgotten by a retheme so that the next refresh rebuilds).
  QImage _bg_image;
  std::optional<QSize> _mesh_size;
  // How many card passes have run; lets tests see a pass that changes no
  // colour.
  int card_passes_ = 0;

  // Layout (app.cpp)
  static constexpr int SIDE_PAD = 20;
  static constexpr int WIDTH = 430;
  static constexpr int MIN_H = 300;
  static constexpr int MAX_H = 650;
  struct Section {
    QWidget* widget = nullptr;
    int gap_above = 0;
    int gap_below = 0;
  };
  std::vector<Section> _sections;
  QScrollArea* _canvas = nullptr;  // the scroll area; its widget is the Canvas
  Canvas* _canvas_content = nullptr;
  QScrollBar* _scrollbar = nullptr;
  int _content_height = 0;
  ui::KitButton* _toggle_btn = nullptr;
  ui::KitButton* _help_btn = nullptr;
  ui::KitButton* _theme_btn = nullptr;
  ui::KitButton* _macros_btn = nullptr;

  // Cards (app_cards.cpp)
  std::string _action_var;
  std::vector<std::pair<std::string, ui::KitRadioButton*>> _action_radios;
  QWidget* _mouse_sub = nullptr;
  QWidget* _key_sub = nullptr;
  QWidget* _wiggle_sub = nullptr;
  QWidget* _macro_sub = nullptr;
  QWidget* _action_sub_holder = nullptr;  // where the shown sub-panel stands
  ui::OptionMenu* _mouse_btn_var = nullptr;
  ui::KitLabel* _key_combo_lbl = nullptr;
  ui::OptionMenu* _wiggle_shape_var = nullptr;
  ui::KitLabel* _interval_lbl = nullptr;
  ui::OptionMenu* _unit_var = nullptr;
  ui::KitEntry* _interval_entry = nullptr;
  QWidget* _interval_card = nullptr;
  std::string _repeat_var;
  std::vector<std::pair<std::string, ui::KitRadioButton*>> _repeat_radios;
  QWidget* _count_sub = nullptr;
  QWidget* _timed_sub = nullptr;
  QWidget* _repeat_spacer = nullptr;
  ui::KitEntry* _count_entry = nullptr;
  ui::KitEntry* _duration_entry = nullptr;
  ui::OptionMenu* _dur_unit_var = nullptr;
  ui::KitLabel* _hotkey_lbl = nullptr;
  macro::MacroPanel* macro_panel_ = nullptr;
  // Keeps the pointer input that runs synthesise off the window.
  std::unique_ptr<ui::SyntheticInputFilter> synthetic_filter_;
  // Which label a running capture will update, so a replaced capture's label
  // can go back to its combination.
  ui::KitLabel* capture_label_ = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Keeps the scroll area over the whole window and the content widget as
  // tall as the content (at least the visible height).
  void _sync_canvas_geometry();
  void _update_scroll_region();
  // Whether the canvas is laid out, so that the retint passes can sample.
  bool _pass_ready() const;
  // The widget's vertical position in the canvas's content coordinates.
  int _content_top(const QWidget* widget) const;

  bool closed_ = false;
  bool shown_ = false;
  // Identifies the latest run, so that a completion notice of an older run
  // posted late never restores the button during a newer one.
  std::uint64_t run_seq_ = 0;
  // The press being handled, so that its propagation to the parents of the
  // pressed widget does not run the focus handling again.
  QPointer<QWidget> last_press_widget_;
  std::uint64_t last_press_ts_ = 0;
};

// "Menlo" on macOS, "Consolas" on Windows, "monospace" elsewhere.
QString _mono_font_family();

}  // namespace corvalt
