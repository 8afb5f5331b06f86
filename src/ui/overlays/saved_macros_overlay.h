#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "storage/macro_library.h"
#include "ui/overlays/overlay_frame.h"

namespace corvalt::ui {

class ScrollFrame;

// "name  ·  N events  ·  X.Xs": every event counts, and the seconds are the
// sum of the events' delays with one decimal.
QString saved_macro_row_text(const MacroSummary& macro);

// The overlay titled "Saved Macros": one row per saved macro with a "Delete"
// button, or "No saved macros". It shows the list it is given, or
// "Loading…" while there is none yet; whoever opens it reads the library
// and deletes on its request.
class SavedMacrosOverlay : public OverlayFrame {
  Q_OBJECT
 public:
  // `error` is shown above the list, for a delete that failed.
  SavedMacrosOverlay(QWidget* window, const std::optional<std::vector<MacroSummary>>& macros,
                     const std::optional<QString>& error = {});

  // Whether it waits for the listing.
  bool loading() const { return loading_; }

  // The list (absent when there are no macros).
  ScrollFrame* list() const { return list_; }

 signals:
  // The macro's name and the file its row was read from.
  void delete_requested(const QString& name, const std::filesystem::path& path);

 private:
  ScrollFrame* list_ = nullptr;
  bool loading_ = false;
};

}  // namespace corvalt::ui
