#include "ui/overlays/saved_macros_overlay.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "theme/colors.h"
#include "ui/bidi_text.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/qcolor.h"
#include "ui/widgets/scroll_frame.h"

namespace corvalt::ui {

namespace {

constexpr int ROW_PITCH = 48;
constexpr int MAX_LIST_HEIGHT = 260;

}  // namespace

QString saved_macro_row_text(const MacroSummary& macro) {
  const std::int64_t total_ms = macro.total_delay_ms;
  // printf rounds the exact binary value to nearest, an exact tie to even.
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(total_ms) / 1000.0);
  return isolated(QString::fromStdString(macro.name)) + QStringLiteral("  \u00b7  ") +
         QString::number(macro.event_count) + QStringLiteral(" events  \u00b7  ") +
         QString::fromLatin1(seconds) + QStringLiteral("s");
}

SavedMacrosOverlay::SavedMacrosOverlay(QWidget* window,
                                       const std::optional<std::vector<MacroSummary>>& listed,
                                       const std::optional<QString>& error)
    : OverlayFrame("Saved Macros", window) {
  if (error) {
    auto* label = new KitLabel(*error, this);
    label->setObjectName("macros_error");
    label->setWordWrap(true);
    label->set_text_color(qcolor(RED));
    add_content(label, 24, 4, 24, 4);
  }
  loading_ = !listed;
  static const std::vector<MacroSummary> none;
  const std::vector<MacroSummary>& macros = listed ? *listed : none;
  if (macros.empty()) {
    // An empty library is not said to be one while it is still being read.
    auto* label = new KitLabel(loading_ ? QString::fromUtf8("Loading…") : "No saved macros", this);
    label->setObjectName(loading_ ? "macros_loading" : "no_macros");
    // The dark appearance's half of the gray50 / gray60 pair.
    label->set_text_color(QColor(0x99, 0x99, 0x99));
    add_content(label, 24, 16, 24, 16, Qt::AlignLeft);
    return;
  }

  list_ = new ScrollFrame(this);
  list_->setObjectName("macros_list");
  list_->setFixedHeight(
      static_cast<int>(std::min<std::size_t>(macros.size() * ROW_PITCH, MAX_LIST_HEIGHT)));
  auto* rows = new QVBoxLayout(list_->content());
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);

  const Palette& p = corvalt::palette();
  for (const MacroSummary& macro : macros) {
    auto* row = new QWidget(list_->content());
    row->setObjectName("macro_row");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    auto* label = new KitLabel(saved_macro_row_text(macro), row);
    label->setObjectName("macro_row_text");
    label->setTextFormat(Qt::PlainText);
    // A long name is cut at the row's edge rather than widening the list.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* del = new KitButton("Delete", row);
    del->setObjectName("macro_delete");
    del->setAccessibleName(QStringLiteral("Delete ") +
                           isolated(QString::fromStdString(macro.name)));
    del->setFixedSize(64, 28);
    del->set_colors(qcolor(p.border), qcolor(p.border_strong));
    del->set_text_color(qcolor(CREAM));
    layout->addWidget(label, 1);
    layout->addWidget(del, 0);
    rows->addWidget(row);
    const QString name = QString::fromStdString(macro.name);
    connect(del, &QAbstractButton::clicked, this,
            [this, name, path = macro.path] { emit delete_requested(name, path); });
  }
  rows->addStretch(1);
  add_content(list_, 20, 4, 20, 8);
}

}  // namespace corvalt::ui
