#include "ui/overlays/overlay_host.h"

#include <QApplication>
#include <QWidget>
#include <exception>

#include "storage/macro_library.h"
#include "ui/bidi_text.h"
#include "ui/overlays/help_overlay.h"
#include "ui/overlays/saved_macros_overlay.h"
#include "ui/overlays/theme_overlay.h"
#include "ui/theme.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"

namespace corvalt::ui {

OverlayHost::OverlayHost(QWidget* window, Theme& theme)
    : QObject(window), window_(window), theme_(theme) {
  // The Pick button follows the accent while its overlay is open.
  connect(&theme_, &Theme::changed, this, [this] {
    if (ThemeOverlay* theme = theme_overlay(); theme && pick_btn_)
      theme->apply_accent(theme_.accent());
  });
}

void OverlayHost::open(OverlayFrame* frame) {
  overlay_ = frame;
  // Above the canvas and its scrollbar; a child of the window, so it does
  // not scroll.
  frame->raise();
  frame->show();
  // The keyboard and a screen reader move into the overlay: to the theme's
  // hex field, or to the frame itself, which carries the title as its name.
  if (auto* theme = qobject_cast<ThemeOverlay*>(frame))
    theme->hex_field()->setFocus(Qt::OtherFocusReason);
  else
    frame->setFocus(Qt::OtherFocusReason);
  connect(frame, &OverlayFrame::close_requested, this, [this, frame] {
    if (overlay_ == frame) close_overlay();
  });
}

void OverlayHost::close_overlay() {
  if (OverlayFrame* frame = overlay_) {
    overlay_ = nullptr;
    if (frame->isAncestorOf(QApplication::focusWidget())) window_->setFocus(Qt::OtherFocusReason);
    frame->hide();
    // Later, not now: this may run inside a click of one of its buttons.
    frame->deleteLater();
  }
  pick_btn_ = nullptr;
}

void OverlayHost::show_help() {
  close_overlay();
  open(new HelpOverlay(window_));
}

void OverlayHost::show_macros_overlay() {
  close_overlay();
  open_macros({});
}

void OverlayHost::open_macros(const std::optional<QString>& error) {
  auto* frame = new SavedMacrosOverlay(window_, list_macros(), error);
  connect(frame, &SavedMacrosOverlay::delete_requested, this,
          &OverlayHost::delete_macro_and_refresh);
  open(frame);
}

void OverlayHost::show_theme_overlay() {
  close_overlay();
  auto* frame = new ThemeOverlay(window_, theme_.accent());
  connect(frame, &ThemeOverlay::accent_picked, this,
          [this](const QString& accent) { theme_.apply_accent(accent.toStdString()); });
  open(frame);
  pick_btn_ = frame->pick_button();
}

void OverlayHost::delete_macro_and_refresh(const QString& name, const std::filesystem::path& path) {
  std::optional<QString> error;
  try {
    delete_macro_file(path);
  } catch (const std::exception& e) {
    error = QStringLiteral("Could not delete \u201c%1\u201d: %2")
                .arg(isolated(name), QString::fromUtf8(e.what()));
  }
  emit macro_deleted();
  close_overlay();
  open_macros(error);
}

ThemeOverlay* OverlayHost::theme_overlay() const {
  return qobject_cast<ThemeOverlay*>(overlay_.data());
}

KitButton* OverlayHost::pick_button() const {
  return pick_btn_;
}

}  // namespace corvalt::ui
