#include "ui/scroll_canvas.h"

#include <QCoreApplication>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "theme/colors.h"
#include "ui/widgets/qcolor.h"
#include "ui/widgets/scroll_frame.h"

namespace corvalt::ui {

CanvasContent::CanvasContent(QWidget* parent) : QWidget(parent) {}

void CanvasContent::set_background(const QColor& color) {
  background_ = color;
  QPalette pal = palette();
  pal.setColor(QPalette::Window, color);
  setPalette(pal);
  update();
}

void CanvasContent::set_backdrop(const QImage& image) {
  backdrop_ = image;
  update();
}

void CanvasContent::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), background_);
  if (!backdrop_.isNull()) p.drawImage(QPoint(0, 0), backdrop_);
}

ScrollCanvas::ScrollCanvas(QWidget* window) : QScrollArea(window) {
  setObjectName("canvas");
  setFrameShape(QFrame::NoFrame);
  setLineWidth(0);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(false);
  setFocusPolicy(Qt::NoFocus);
  const QColor bg = qcolor(corvalt::palette().bg);
  content_ = new CanvasContent;
  content_->set_background(bg);
  setWidget(content_);
  {
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, bg);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
  }
  // The scroll area's own vertical bar is the scrollbar: linked both ways by
  // construction, hidden until a fit asks for it.
  setVerticalScrollBar(new KitScrollBar);
  QScrollBar* bar = verticalScrollBar();
  bar->setSingleStep(1);
  // Wheel events go to on_mousewheel, so Qt's own step never applies; size
  // changes of the viewport and the content move the visible area.
  viewport()->installEventFilter(this);
  bar->installEventFilter(this);
  content_->installEventFilter(this);
  connect(bar, &QScrollBar::valueChanged, this, &ScrollCanvas::visible_area_changed);
  connect(bar, &QScrollBar::rangeChanged, this, &ScrollCanvas::visible_area_changed);
  fill_window();
}

void ScrollCanvas::add_section(QWidget* widget, int gap_above, int gap_below) {
  widget->setParent(content_);
  widget->move(SIDE_PAD, 0);
  sections_.push_back({widget, gap_above, gap_below});
}

int ScrollCanvas::canvas_width() const {
  const int w = viewport()->width();
  return w > 0 ? w : DEFAULT_WIDTH;
}

void ScrollCanvas::set_item_widths(int canvas_width) {
  const int w = std::max(1, canvas_width - 2 * SIDE_PAD);
  for (const Section& s : sections_) s.widget->setFixedWidth(w);
}

int ScrollCanvas::relayout() {
  // Pending layout work first, nested layouts included: a part shown or
  // hidden deep inside a section (the record panel in the Action card) has
  // only posted its layout requests, and until they are handled the section
  // still reports its old size.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  int y = 0;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    y += i == 0 ? s.gap_above : sections_[i - 1].gap_below + s.gap_above;
    if (QLayout* l = s.widget->layout()) l->activate();
    int h = s.widget->sizeHint().height();
    if (s.widget->hasHeightForWidth()) h = std::max(h, s.widget->heightForWidth(s.widget->width()));
    h = std::clamp(h, s.widget->minimumHeight(), s.widget->maximumHeight());
    s.widget->setGeometry(SIDE_PAD, y, s.widget->width(), h);
    y += h;
  }
  if (!sections_.empty()) y += sections_.back().gap_below;
  content_height_ = y;
  update_scroll_region();
  return y;
}

void ScrollCanvas::update_scroll_region() {
  content_->resize(canvas_width(), std::max(content_height_, viewport()->height()));
}

void ScrollCanvas::set_scrollbar_shown(bool shown) {
  setVerticalScrollBarPolicy(shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void ScrollCanvas::fill_window() {
  setGeometry(parentWidget()->rect());
  if (!isVisible()) {
    // A hidden scroll area lays out its viewport and bar only when it gets
    // its resize event, which Qt holds back until it is shown; the fit needs
    // the narrowed viewport now.
    QResizeEvent ev(size(), size());
    QCoreApplication::sendEvent(this, &ev);
  }
}

void ScrollCanvas::on_mousewheel(int angle_delta_y) {
  QScrollBar* bar = verticalScrollBar();
  if (bar->maximum() <= bar->minimum()) return;  // all of it is visible
  // 120 per notch, 20 px a notch; truncated toward zero.
  const int units = static_cast<int>(-(angle_delta_y / 120.0) * 20.0);
  bar->setValue(bar->value() + units);
}

std::pair<double, double> ScrollCanvas::visible_fractions() const {
  const int visible = viewport()->height();
  const double total = std::max(1, std::max(content_->height(), visible));
  const int top = verticalScrollBar()->value();
  return {top / total, std::min(1.0, (top + visible) / total)};
}

int ScrollCanvas::content_top(const QWidget* widget) const {
  return widget->mapTo(content_, QPoint(0, 0)).y();
}

bool ScrollCanvas::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && (watched == viewport() || watched == verticalScrollBar())) {
    on_mousewheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
    return true;
  }
  if (event->type() == QEvent::Resize && (watched == viewport() || watched == content_))
    emit visible_area_changed();
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace corvalt::ui
