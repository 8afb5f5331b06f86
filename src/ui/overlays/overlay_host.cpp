#include "ui/overlays/overlay_host.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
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
  if (picker_) stop_pick();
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
  options_cfg_ = &cfg;
  options_action_ = action;
  input_ = &input;
  auto* frame = new OptionsOverlay(window_, cfg, action, input.can_tell_own_pointer_moves());
  connect(frame, &OptionsOverlay::pick_point_requested, this, &OverlayHost::start_pick);
  open(frame);
}

OptionsOverlay* OverlayHost::options_overlay() const {
  return qobject_cast<OptionsOverlay*>(overlay_.data());
}

void OverlayHost::start_pick() {
  if (picker_ || !input_) return;
  close_overlay();
  MouseHandlers handlers;
  // On the listener's thread: only posts.
  handlers.on_click = [this](int x, int y, MouseButton button, bool pressed) {
    if (button != MouseButton::Left || !pressed) return;
    QMetaObject::invokeMethod(
        this,
        [this, x, y] {
          if (picker_) finish_pick(Point{x, y});
        },
        Qt::QueuedConnection);
  };
  try {
    picker_ = input_->listen_mouse(std::move(handlers));
  } catch (const std::exception& e) {
    show_options_overlay(*options_cfg_, options_action_, *input_);
    if (OptionsOverlay* options = options_overlay())
      options->show_status(
          QStringLiteral("Cannot pick a point here: %1").arg(QString::fromUtf8(e.what())));
    return;
  }
  // Escape cancels from any application; the window hears it too, in case
  // global key listening is unavailable.
  KeyboardHandlers keys;
  keys.on_press = [this](const Key& key) {
    if (key.special != "escape") return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (picker_) finish_pick(std::nullopt);
        },
        Qt::QueuedConnection);
  };
  try {
    picker_keys_ = input_->listen_keyboard(std::move(keys));
  } catch (const std::exception&) {
  }
  qApp->installEventFilter(this);
}

void OverlayHost::stop_pick() {
  qApp->removeEventFilter(this);
  // Stopped here on the UI thread, never from inside their handlers.
  if (picker_keys_) picker_keys_->stop();
  picker_keys_.reset();
  if (picker_) picker_->stop();
  picker_.reset();
}

void OverlayHost::finish_pick(std::optional<Point> point) {
  stop_pick();
  if (!options_cfg_ || !input_) return;
  show_options_overlay(*options_cfg_, options_action_, *input_);
  OptionsOverlay* options = options_overlay();
  if (!options) return;
  if (point)
    options->set_point(*point);
  else
    options->show_status("Picking cancelled; the point is unchanged.");
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
  if (picker_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    finish_pick(std::nullopt);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

ThemeOverlay* OverlayHost::theme_overlay() const {
  return qobject_cast<ThemeOverlay*>(overlay_.data());
}

KitButton* OverlayHost::pick_button() const {
  return pick_btn_;
}

}  // namespace corvalt::ui
