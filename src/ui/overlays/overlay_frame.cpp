#include "ui/overlays/overlay_frame.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "theme/colors.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/qcolor.h"

namespace corvalt::ui {

OverlayFrame::OverlayFrame(const QString& title, QWidget* window) : RoundedFrame(window) {
  setObjectName("overlay");
  setAccessibleName(title);
  setFocusPolicy(Qt::TabFocus);
  // The window's size once pending layout work is done.
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const QSize size(std::max(1, window->width() - 20), std::max(1, window->height() - 20));
  setFixedSize(size);
  move(10, 10);

  const Palette& p = corvalt::palette();
  set_fill(qcolor(p.card_fill));
  set_border(qcolor(p.border), 2);

  body_ = new QVBoxLayout(this);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);

  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 16, 20, 8);
  row->setSpacing(0);
  title_label_ = new KitLabel(title, header);
  title_label_->setObjectName("overlay_title");
  title_label_->setFont(kit_font(15, true));
  close_btn_ = new KitButton("x", header);
  close_btn_->setObjectName("overlay_close");
  close_btn_->setAccessibleName("Close");
  close_btn_->setFixedSize(28, 28);
  close_btn_->set_colors(Qt::transparent, qcolor(p.border));
  close_btn_->set_text_color(qcolor(p.subtle));
  row->addWidget(title_label_, 1, Qt::AlignLeft | Qt::AlignVCenter);
  row->addWidget(close_btn_, 0, Qt::AlignRight | Qt::AlignVCenter);
  body_->addWidget(header);
  body_->addStretch(1);

  connect(close_btn_, &QAbstractButton::clicked, this, &OverlayFrame::close_requested);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, &OverlayFrame::close_requested);
}

QString OverlayFrame::title() const {
  return title_label_->text();
}

bool OverlayFrame::focusNextPrevChild(bool next) {
  // The overlay's Tab stops in focus-chain order, the frame itself left out:
  // it holds the focus only on opening, to name the overlay.
  std::vector<QWidget*> stops;
  for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
    if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) &&
        w->isEnabled())
      stops.push_back(w);
  if (stops.empty()) return true;
  QWidget* focused = QApplication::focusWidget();
  const auto at = std::find(stops.begin(), stops.end(), focused);
  std::size_t i = 0;
  if (at != stops.end()) {
    const std::size_t n = stops.size();
    const auto here = static_cast<std::size_t>(at - stops.begin());
    i = next ? (here + 1) % n : (here + n - 1) % n;
  } else if (!next) {
    i = stops.size() - 1;
  }
  stops[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void OverlayFrame::add_content(QWidget* widget, int left, int top, int right, int bottom,
                               Qt::Alignment alignment) {
  // The margins around one widget: a holder with those contents margins.
  auto* holder = new QWidget(this);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(left, top, right, bottom);
  layout->setSpacing(0);
  layout->addWidget(widget, 0, alignment);
  // Before the closing stretch.
  body_->insertWidget(body_->count() - 1, holder);
}

}  // namespace corvalt::ui
