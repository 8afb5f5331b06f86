#include "ui/sections/hotkey_section.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "input/hotkey_listener.h"
#include "ui/sections/card_parts.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::ui {

HotkeySection::HotkeySection(const KeyCombo& hotkey, QWidget* parent) : RoundedFrame(parent) {
  setup_card(this, "hotkey_card", "Start / Stop Hotkey");

  auto* row = new QWidget(this);
  auto* layout = make_row(row, 12, 0, 12, 10);
  const ComboRow combo =
      add_combo_row(row, layout, qs(format_hotkey(hotkey)), "hotkey_combo", 0, "Change hotkey");
  combo_label_ = combo.label;
  change_ = combo.change;
  connect(combo.change, &QAbstractButton::clicked, this, &HotkeySection::change_requested);
  column_of(this)->addWidget(row);
}

void HotkeySection::show_not_global() {
  auto* note = new KitLabel("Not global here: bind corvalt --toggle to a shortcut", this);
  note->setObjectName("hotkey_not_global");
  note->setFont(kit_font(11));
  note->setContentsMargins(12, 0, 12, 10);
  // Exactly its own height, so that the rows above keep their places.
  note->setFixedHeight(note->sizeHint().height());
  column_of(this)->addWidget(note);
}

void HotkeySection::show_buttons_unavailable() {
  if (findChild<KitLabel*>("hotkey_buttons_unavailable")) return;
  auto* note = new KitLabel("A mouse button as the hotkey works under X11 only", this);
  note->setObjectName("hotkey_buttons_unavailable");
  note->setFont(kit_font(11));
  note->setContentsMargins(12, 0, 12, 10);
  note->setFixedHeight(note->sizeHint().height());
  column_of(this)->addWidget(note);
}

void HotkeySection::show_mouse_button(MouseButton button) {
  combo_label_->setText(qs(format_hotkey_button(button)));
  show_change_button(change_, false, "Change hotkey");
}

void HotkeySection::show_combo(const KeyCombo& combo) {
  combo_label_->setText(qs(format_hotkey(combo)));
  show_change_button(change_, false, "Change hotkey");
}

void HotkeySection::show_capture_prompt() {
  combo_label_->setText(capture_prompt());
  show_change_button(change_, true, "Change hotkey");
}

}  // namespace corvalt::ui
