#include "ui/overlays/overlay_host.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <exception>

#include "storage/macro_library.h"
#include "ui/bidi_text.h"
#include "ui/library_listing.h"
#include "ui/overlays/help_overlay.h"
#include "ui/overlays/options_overlay.h"
#include "ui/overlays/saved_macros_overlay.h"
#include "ui/overlays/theme_overlay.h"
#include "ui/theme.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"

namespace corvalt::ui {

OverlayHost::OverlayHost(QWidget* window, Theme& theme, LibraryListing& listing)
    : QObject(window), window_(window), theme_(theme), listing_(listing) {
  // The Pick button follows the accent while its overlay is open.
  connect(&theme_, &Theme::changed, this, [this] {
    if (ThemeOverlay* theme = theme_overlay(); theme && pick_btn_)
      theme->apply_accent(theme_.accent());
  });
}

void OverlayHost::open(OverlayFrame* frame) {
  // The control that opened it gets the focus back at closing; an overlay
  // opened from inside another (a delete, a pick) keeps the first opener.
  QWidget* focused = QApplication::focusWidget();
  if (!focused || focused->window() != window_)
    opener_ = nullptr;
  else if (!inside_overlay(focused))
    opener_ = focused;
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
    if (overlay_ != frame) return;
    if (picking_)
      finish_pick(std::nullopt);
    else
      close_overlay();
  });
}

void OverlayHost::close_overlay() {
  stop_pick();
  if (OverlayFrame* frame = overlay_) {
    overlay_ = nullptr;
    if (QWidget* focused = QApplication::focusWidget();
        focused && (focused == frame || frame->isAncestorOf(focused))) {
      if (opener_ && opener_->isVisible() && opener_->isEnabled() &&
          opener_->focusPolicy() != Qt::NoFocus)
        opener_->setFocus(Qt::OtherFocusReason);
      else
        window_->setFocus(Qt::OtherFocusReason);
    }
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
  // Shown at once when no file needs reading; else the list opens saying
  // so and is filled in when the listing arrives, unless the user has
  // closed it meanwhile.
  struct Loading {
    bool open = false;             // the list opened to wait
    QPointer<OverlayFrame> frame;  // that list, while it stays open
  };
  auto loading = std::make_shared<Loading>();
  QPointer<OverlayHost> self(this);
  const bool shown = listing_.request([loading, self, error](const auto& macros) {
    if (!self) return;
    if (loading->open) {
      if (!loading->frame || self->overlay_ != loading->frame) return;
      self->close_overlay();
    }
    self->show_macros(macros, error);
  });
  if (shown) return;
  show_macros(std::nullopt, error);
  loading->open = true;
  loading->frame = overlay_;
}

void OverlayHost::show_macros(const std::optional<std::vector<MacroSummary>>& macros,
                              const std::optional<QString>& error) {
  auto* frame = new SavedMacrosOverlay(window_, macros, error);
  connect(frame, &SavedMacrosOverlay::delete_requested, this,
          &OverlayHost::delete_macro_and_refresh);
  open(frame);
}

void OverlayHost::show_theme_overlay(const Config& cfg) {
  close_overlay();
  auto* frame = new ThemeOverlay(window_, cfg.accent_color);
  connect(frame, &ThemeOverlay::accent_picked, this,
          [this](Rgb accent) { theme_.apply_accent(accent); });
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

void OverlayHost::show_options_overlay(Config& cfg, ActionKind action, InputService& input) {
  close_overlay();
  input_ = &input;
  auto* frame = new OptionsOverlay(window_, cfg, action, options_available(input));
  connect(frame, &OptionsOverlay::pick_point_requested, this, &OverlayHost::start_pick);
  open(frame);
}

OptionsAvailable OverlayHost::options_available(const InputService& input) {
  // Both need an input service that sees the user's own pointer: one that
  // cannot tell the user's moves from ours is a Wayland one. A pick also
  // needs the pointer held for this window, which only an X11 window gets
  // (under XWayland it would hold only other X clients' clicks).
  const bool sees_pointer = input.can_tell_own_pointer_moves();
  return {.safety_stop = sees_pointer,
          .pick_point = sees_pointer && QGuiApplication::platformName() == "xcb"};
}

OptionsOverlay* OverlayHost::options_overlay() const {
  return qobject_cast<OptionsOverlay*>(overlay_.data());
}

void OverlayHost::start_pick() {
  OptionsOverlay* options = options_overlay();
  if (picking_ || !options) return;
  // The pointer is held for the window until the click, so the click that
  // picks goes to no other window.
  QWindow* window = window_->windowHandle();
  if (!window || !window->setMouseGrabEnabled(true)) {
    options->show_status("Cannot pick a point now: another application holds the pointer.");
    return;
  }
  picking_ = true;
  pressed_at_.reset();
  QGuiApplication::setOverrideCursor(Qt::CrossCursor);
  qApp->installEventFilter(this);
  options->show_status("Click anywhere on the screen to pick the point; Escape cancels.");
  // Escape cancels from any application too, where the keyboard can be
  // heard globally. While the window has the keyboard its own Escape is
  // caught by the filter: heard here as well, it could end the pick first,
  // and the window's Escape would then close the overlay.
  KeyboardHandlers keys;
  keys.on_press = [this](const Key& key) {
    if (key.special != "escape") return;
    // On the listener's thread: only posts.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (picking_ && !window_->isActiveWindow()) finish_pick(std::nullopt);
        },
        Qt::QueuedConnection);
  };
  try {
    if (input_) picker_keys_ = input_->listen_keyboard(std::move(keys));
  } catch (const std::exception&) {
  }
}

void OverlayHost::stop_pick() {
  if (!picking_) return;
  picking_ = false;
  qApp->removeEventFilter(this);
  if (QWindow* window = window_->windowHandle()) window->setMouseGrabEnabled(false);
  QGuiApplication::restoreOverrideCursor();
  // Stopped here on the UI thread, never from inside its handler.
  if (picker_keys_) picker_keys_->stop();
  picker_keys_.reset();
}

void OverlayHost::finish_pick(std::optional<Point> point) {
  stop_pick();
  OptionsOverlay* options = options_overlay();
  if (!options) return;
  if (point)
    options->set_point(*point);
  else
    options->show_status("Picking cancelled; the point is unchanged.");
}

namespace {

// A point in screen pixels, as the input service counts them, from the
// toolkit's device-independent global position.
Point screen_pixels(QPointF global) {
  const QScreen* screen = QGuiApplication::screenAt(global.toPoint());
  const double r = screen ? screen->devicePixelRatio() : 1.0;
  return {static_cast<int>(std::lround(global.x() * r)),
          static_cast<int>(std::lround(global.y() * r))};
}

}  // namespace

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
  if (!picking_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // Every button goes to the pick, none to the controls under it; the
      // left one picks, once it is let go.
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() == Qt::LeftButton) pressed_at_ = screen_pixels(me->globalPosition());
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && pressed_at_)
        finish_pick(pressed_at_);
      return true;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) break;
      // Escape ends the pick, not the overlay.
      if (event->type() == QEvent::KeyPress) finish_pick(std::nullopt);
      event->accept();
      return true;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

bool OverlayHost::inside_overlay(const QWidget* widget) const {
  for (; widget; widget = widget->parentWidget())
    if (qobject_cast<const OverlayFrame*>(widget)) return true;
  return false;
}

ThemeOverlay* OverlayHost::theme_overlay() const {
  return qobject_cast<ThemeOverlay*>(overlay_.data());
}

KitButton* OverlayHost::pick_button() const {
  return pick_btn_;
}

}  // namespace corvalt::ui
