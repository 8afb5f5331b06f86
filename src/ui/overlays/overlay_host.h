#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/macro_library.h"

#include "input/input_service.h"
#include "storage/config.h"
#include "ui/overlays/options_overlay.h"
#include "ui/overlays/overlay_frame.h"
#include "ui/widgets/kit_button.h"

namespace corvalt::ui {

class LibraryListing;
class Theme;
class ThemeOverlay;

// Opens the window's overlays, at most one at a time: help, saved macros
// and theme. A pick in the theme overlay goes to the theme, which rethemes
// the window. The window wires the bottom bar's buttons to the show_
// operations and macro_deleted to the macro panel's drop-down.
class OverlayHost : public QObject {
  Q_OBJECT
 public:
  OverlayHost(QWidget* window, Theme& theme, LibraryListing& listing);

  void show_help();
  void show_macros_overlay();
  // Shows the accent setting of `cfg` as stored.
  void show_theme_overlay(const Config& cfg);
  // The options of `action`, written into `cfg` (which must outlive the
  // host). "Pick point" holds the pointer for the window until the next
  // left click anywhere, which sets the point and goes nowhere else; Escape
  // cancels. The overlay stays open and says what to do and what happened.
  void show_options_overlay(Config& cfg, ActionKind action, InputService& input);
  OptionsOverlay* options_overlay() const;
  // Which options can work with `input` in this session.
  static OptionsAvailable options_available(const InputService& input);
  // Whether a pick of the fixed point waits for its click.
  bool picking() const { return picking_; }
  // Ends a pick: with the point clicked, or cancelled (nothing).
  void finish_pick(std::optional<Point> point);

  // Closes the open overlay, if any.
  void close_overlay();

  // Deletes the saved macro `name` (its file at `path`, as the list read
  // it), has the drop-down refreshed and reopens the list read anew. A file
  // that cannot be removed is named in the reopened overlay.
  // The saved-macros list opens at once; while the library's files are
  // read it says "Loading…" and fills in when the listing arrives.
  void delete_macro_and_refresh(const QString& name, const std::filesystem::path& path);

  OverlayFrame* overlay() const { return overlay_; }
  ThemeOverlay* theme_overlay() const;
  // The theme overlay's Pick button while it is open, else null.
  KitButton* pick_button() const;

 signals:
  // A saved macro was deleted (or its file was already gone).
  void macro_deleted();

 private:
  void open(OverlayFrame* frame);
  void open_macros(const std::optional<QString>& error);
  // `macros` absent: the list waits for the listing.
  void show_macros(const std::optional<std::vector<MacroSummary>>& macros,
                   const std::optional<QString>& error);

  QWidget* window_;
  Theme& theme_;
  LibraryListing& listing_;
  QPointer<OverlayFrame> overlay_;
  QPointer<KitButton> pick_btn_;
  // The control that had the focus when an overlay opened.
  QPointer<QWidget> opener_;
  bool inside_overlay(const QWidget* widget) const;

  // The pick in progress: the pointer held, Escape heard globally.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void start_pick();
  void stop_pick();
  bool picking_ = false;
  std::optional<Point> pressed_at_;  // where the left button went down
  std::unique_ptr<Listener> picker_keys_;
  InputService* input_ = nullptr;
};

}  // namespace corvalt::ui
