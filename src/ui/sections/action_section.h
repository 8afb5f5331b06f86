#pragma once

#include <string>
#include <vector>

#include "storage/config.h"
#include "ui/sections/card_parts.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt::ui {

class KitButton;
class KitLabel;
class OptionMenu;

// The action card: the four action radio buttons and the sub-panel of the
// chosen action (mouse button, key combination, wiggle shape, or the macro
// panel's place).
class ActionSection : public RoundedFrame {
  Q_OBJECT

 public:
  // Starts on the settings' action, mouse button, wiggle shape and key.
  ActionSection(const Config& cfg, QWidget* parent = nullptr);

  ActionKind action() const { return action_; }
  // Chooses the action as its radio button would (emits action_chosen).
  void choose(ActionKind action);
  // Shows the sub-panel of `action` and hides the other three; a sub-panel
  // is built the first time it is shown (emits sub_panel_built).
  void show_sub(ActionKind action);
  QWidget* shown_sub() const;

  // The mouse button and the wiggle shape (lower case) as the menus show
  // them; copied into the settings when a run starts or the window closes.
  void commit(Config& cfg) const;

  // The combination, or the capture prompt with "Change" reading "Cancel".
  void show_key_combo(const KeyCombo& combo);
  void show_capture_prompt();
  // The small "Options" button at the right of the card's title.
  KitButton* options_button() const { return options_btn_; }
  // Shows `panel` (the macro panel) as the Macro sub-panel.
  void set_macro_panel(QWidget* panel);

 signals:
  void action_chosen();
  void change_key_requested();
  void options_requested();
  // The sub-panel of the Mouse Click, Key(s) Press or Mouse Wiggle action
  // was built, after the card: it takes the window's current colours.
  void sub_panel_built(QWidget* sub);

 private:
  void add_options_button();
  void build_mouse_sub();
  void build_key_sub();
  void build_wiggle_sub();

  ActionKind action_ = ActionKind::Click;
  RadioGroup<ActionKind> action_radios_;
  QWidget* mouse_sub_ = nullptr;
  QWidget* key_sub_ = nullptr;
  QWidget* wiggle_sub_ = nullptr;
  QWidget* macro_sub_ = nullptr;
  OptionMenu* mouse_button_menu_ = nullptr;
  KitLabel* key_combo_label_ = nullptr;
  KitButton* change_key_ = nullptr;
  OptionMenu* wiggle_shape_menu_ = nullptr;
  KitButton* options_btn_ = nullptr;
  // What the sub-panels show, kept for those not built yet: the settings'
  // choices and the key combination's text (or the capture prompt).
  MouseButton mouse_button_ = MouseButton::Left;
  WiggleShape wiggle_shape_ = WiggleShape::Random;
  QString key_combo_text_;
  bool capturing_key_ = false;
};

}  // namespace corvalt::ui
