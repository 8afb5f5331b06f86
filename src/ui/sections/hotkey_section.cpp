#include "ui/sections/hotkey_section.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "input/hotkey_listener.h"
#include "input/portal/global_shortcuts.h"
#include "ui/sections/card_parts.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::ui {

namespace {

const QString kNoneAssigned = QStringLiteral("None assigned");

// The trigger in the desktop's words, for the label: the desktop's text, or
// ours where the desktop gave none.
QString wanted_text(const KeyCombo& wanted) {
  if (const auto trigger = portal::shortcut_trigger(wanted)) return qs(*trigger);
  return qs(format_hotkey(wanted));
}

}  // namespace

bool same_trigger(const QString& described, const std::string& asked) {
  QString words = described;
  words.remove(' ');
  words = words.toUpper();
  // Desktops call the logo key Meta or Super.
  words.replace(QStringLiteral("META+"), QStringLiteral("LOGO+"));
  words.replace(QStringLiteral("SUPER+"), QStringLiteral("LOGO+"));
  words.replace(QStringLiteral("CONTROL+"), QStringLiteral("CTRL+"));
  return !words.isEmpty() && words == qs(asked).toUpper();
}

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

void HotkeySection::set_note(const QString& text) {
  if (!note_) {
    note_ = new KitLabel(text, this);
    note_->setObjectName("hotkey_not_global");
    note_->setFont(kit_font(11));
    note_->setContentsMargins(12, 0, 12, 10);
    // One line, exactly its own height, so that the rows above keep their
    // places; a longer text is cut, and its tool tip and screen readers
    // have it whole.
    note_->set_elided(true);
    note_->setFixedHeight(note_->sizeHint().height());
    column_of(this)->addWidget(note_);
    emit layout_changed();
  }
  note_->setText(text);
  note_->setAccessibleName(text);
}

void HotkeySection::show_not_global() {
  through_desktop_ = false;
  set_note("Not global here: bind corvalt --toggle to a shortcut");
}

void HotkeySection::show_desktop_asking(const KeyCombo& wanted) {
  through_desktop_ = true;
  idle_text_ = qs(format_hotkey(wanted));
  combo_label_->setText(idle_text_);
  show_change_button(change_, false, "Change hotkey");
  set_note("Asking the desktop to make " + wanted_text(wanted) + " global…");
}

void HotkeySection::show_desktop_assigned(const QString& trigger, const KeyCombo& wanted,
                                          const QString& desktop_settings, bool asked_again) {
  through_desktop_ = true;
  assigned_ = trigger;
  idle_text_ = trigger.isEmpty() ? kNoneAssigned : trigger;
  combo_label_->setText(idle_text_);
  show_change_button(change_, false, "Change hotkey");
  const auto asked = portal::shortcut_trigger(wanted);
  const bool as_asked = asked && !trigger.isEmpty() && same_trigger(trigger, *asked);
  if (asked_again && !as_asked)
    set_note("The desktop decides the key: set it in " + desktop_settings);
  else if (trigger.isEmpty() && asked)
    set_note(qs(*asked) + " is taken: set a key in " + desktop_settings);
  else if (trigger.isEmpty())  // a combination no desktop binds, e.g. modifiers alone
    set_note("No key assigned: set one in " + desktop_settings);
  else if (as_asked)
    set_note("Global through the desktop's shortcuts");
  else
    set_note("The desktop chose this key; change it in " + desktop_settings);
}

void HotkeySection::show_desktop_unchanged(const QString& reason) {
  idle_text_ = assigned_.isEmpty() ? kNoneAssigned : assigned_;
  combo_label_->setText(idle_text_);
  set_note("The desktop kept its key: " + reason);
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
  // Through the desktop, the key is the one the desktop assigned.
  if (through_desktop_)
    combo_label_->setText(idle_text_);
  else
    combo_label_->setText(qs(format_hotkey(combo)));
  show_change_button(change_, false, "Change hotkey");
}

void HotkeySection::show_capture_prompt() {
  combo_label_->setText(capture_prompt());
  show_change_button(change_, true, "Change hotkey");
}

}  // namespace corvalt::ui
