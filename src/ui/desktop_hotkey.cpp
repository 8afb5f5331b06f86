#include "ui/desktop_hotkey.h"

#include <iostream>
#include <utility>

#include "input/portal/global_shortcuts.h"
#include "ui/sections/hotkey_section.h"

namespace corvalt::ui {

namespace {

// Where the user sets the desktop's shortcuts.
QString desktop_settings() {
  if (qEnvironmentVariable("XDG_CURRENT_DESKTOP")
          .contains(QLatin1String("KDE"), Qt::CaseInsensitive))
    return QStringLiteral("System Settings › Shortcuts › corvalt");
  return QStringLiteral("the desktop's shortcut settings");
}

}  // namespace

bool DesktopHotkey::wanted() {
  return portal::wayland_session();
}

DesktopHotkey::DesktopHotkey(HotkeySection& card, const KeyCombo& hotkey, bool listener_hears_keys,
                             QObject* parent)
    : QObject(parent),
      card_(card),
      shortcuts_(std::make_unique<portal::GlobalShortcuts>()),
      wanted_(hotkey),
      listener_hears_keys_(listener_hears_keys) {
  connect(shortcuts_.get(), &portal::GlobalShortcuts::activated, this, &DesktopHotkey::pressed);
  connect(shortcuts_.get(), &portal::GlobalShortcuts::deactivated, this, &DesktopHotkey::released);
  connect(shortcuts_.get(), &portal::GlobalShortcuts::assigned, this, &DesktopHotkey::show_answer);
  connect(shortcuts_.get(), &portal::GlobalShortcuts::unavailable, this, [this](const QString&) {
    // Nothing to report: most Wayland desktops offer no global
    // shortcuts, and the card gives the advice that holds there.
    bound_ = false;
    // Today's advice where nothing else hears the hotkey; the
    // listener's hotkey as it was elsewhere.
    if (!listener_hears_keys_) card_.show_not_global();
  });
  connect(shortcuts_.get(), &portal::GlobalShortcuts::failed, this,
          [this](const QString& reason) { card_.show_desktop_unchanged(reason); });
  // Where the card would advise a desktop shortcut, it says that the desktop
  // is asked instead; elsewhere it stays as it is until the desktop answers.
  if (!listener_hears_keys_) card_.show_desktop_asking(wanted_);
  shortcuts_->start(portal::shortcut_trigger(wanted_));
}

DesktopHotkey::~DesktopHotkey() = default;

void DesktopHotkey::show_answer(const QString& trigger) {
  bound_ = true;
  // Said on standard error as well, for a start from a terminal.
  if (trigger.isEmpty())
    std::cerr << "Corvalt: the desktop assigned no key to the hotkey" << std::endl;
  else
    std::cerr << "Corvalt: the desktop holds the hotkey as " << trigger.toStdString() << std::endl;
  card_.show_desktop_assigned(trigger, wanted_, desktop_settings(),
                              std::exchange(asked_again_, false));
}

void DesktopHotkey::change(const KeyCombo& hotkey) {
  wanted_ = hotkey;
  if (!bound_) return;
  asked_again_ = true;
  card_.show_desktop_asking(wanted_);
  shortcuts_->rebind(portal::shortcut_trigger(wanted_));
}

}  // namespace corvalt::ui
