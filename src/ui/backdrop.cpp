#include "ui/backdrop.h"

#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "theme/colors.h"
#include "theme/mesh.h"
#include "ui/scroll_canvas.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/qcolor.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::ui {

namespace {

CornerColors to_corners(const std::array<Rgb, 4>& c) {
  return {qcolor(c[0]), qcolor(c[1]), qcolor(c[2]), qcolor(c[3])};
}

}  // namespace

Backdrop::Backdrop(ScrollCanvas& canvas, QObject* parent) : QObject(parent), canvas_(canvas) {
  setObjectName("backdrop");
}

void Backdrop::refresh_mesh_background() {
  take_background_image();
  const int w = canvas_.canvas_width();
  const int content = canvas_.content_height();
  const int h = std::max(1, content > 0 ? content : canvas_.viewport()->height());
  const QSize size(w, h);
  if (mesh_size_ == size) return;
  mesh_size_ = size;
  // A panel shown and hidden again (the Macro action and back, the record
  // panel, a repeat mode) brings the window back to a height it had: the
  // images of the last few sizes are kept, most recent first, so that the
  // fit shows the same image again instead of building it anew.
  const auto kept = std::find_if(kept_images_.begin(), kept_images_.end(),
                                 [&](const QImage& image) { return image.size() == size; });
  if (kept != kept_images_.end()) {
    const QImage image = *kept;
    kept_images_.erase(kept);
    show_image(image);
    return;
  }
  if (background_next_) {
    background_next_ = false;
    // The colours are copied here: a retheme recolours the palette on this
    // thread.
    pending_ = std::async(std::launch::async, [this, size, colours = corvalt::palette()] {
      return build_image(size, colours);
    });
    return;
  }
  show_image(build_image(size, corvalt::palette()));
}

QImage Backdrop::build_image(QSize size, const Palette& colours) {
  QImage image = mesh_builder_.build(size.width(), size.height(), colours);
  // The build's scratch memory is not worth keeping between builds, which
  // happen only when the content's size or the theme changes.
  mesh_builder_.release_scratch();
  return image;
}

void Backdrop::take_background_image() const {
  if (pending_.valid()) show_image(pending_.get());
}

void Backdrop::show_image(const QImage& image) const {
  bg_image_ = image;
  kept_images_.insert(kept_images_.begin(), bg_image_);
  if (kept_images_.size() > KEPT_IMAGES) kept_images_.pop_back();
  canvas_.content()->set_backdrop(bg_image_);
}

void Backdrop::forget_image() {
  take_background_image();
  mesh_size_.reset();
  kept_images_.clear();
}

const QImage& Backdrop::image() const {
  take_background_image();
  return bg_image_;
}

Rgb Backdrop::scroll_tint(double fraction) {
  const Palette& p = corvalt::palette();
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (fraction <= 0.5) return blend(p.card_fill, p.tint_top, (0.5 - fraction) / 0.5 * 0.3);
  return blend(p.card_fill, p.tint_bottom, (fraction - 0.5) / 0.5 * 0.3);
}

bool Backdrop::pass_ready() const {
  take_background_image();  // every pass samples the image
  // Before the window is laid out there is nothing to sample for.
  return canvas_.viewport()->height() > 1;
}

// The backdrop image lies at the content origin and scrolls with the
// sections, so the band behind a widget is the one at its content position,
// whatever the scroll offset. (Measuring from the top of the visible area and
// then subtracting the offset would sample twice the offset above the
// widget, and its colours would drift while the content is scrolled.)
void Backdrop::retint_glass_cards() {
  if (!pass_ready()) return;
  ++card_passes_;
  const int visible = canvas_.viewport()->height();
  const int scroll = canvas_.verticalScrollBar()->value();
  const QColor border = qcolor(corvalt::palette().border);
  for (RoundedFrame* card : with_tint_role<RoundedFrame>(canvas_.content(), TintRole::glass_card)) {
    const int top = canvas_.content_top(card);
    const int bottom = top + card->height();
    if (const auto sample = sample_bg_band(bg_image_, top, bottom)) {
      card->set_fill(qcolor(blend(*sample, CREAM, 0.16)));
      card->set_backdrop(qcolor(*sample));
    } else {
      // No backdrop image: the tint follows the card's place in the visible
      // area.
      const double fraction = (top - scroll + card->height() / 2.0) / visible;
      const QColor tint = qcolor(scroll_tint(fraction));
      card->set_fill(tint);
      card->set_backdrop(tint);
    }
    card->set_border(border, card->border_width());
    if (const auto corners = corner_colors(card, top, bottom))
      card->set_corner_backdrops(to_corners(*corners));
  }
}

void Backdrop::retint_blend_frames() {
  if (!pass_ready()) return;
  for (RoundedFrame* frame :
       with_tint_role<RoundedFrame>(canvas_.content(), TintRole::blend_frame)) {
    const int top = canvas_.content_top(frame);
    const int bottom = top + frame->height();
    const auto sample = sample_bg_band(bg_image_, top, bottom);
    if (!sample) continue;
    frame->set_fill(qcolor(*sample));
    frame->set_backdrop(qcolor(*sample));
    if (const auto corners = corner_colors(frame, top, bottom))
      frame->set_corner_backdrops(to_corners(*corners));
  }
}

void Backdrop::retint_bg_only() {
  if (!pass_ready()) return;
  for (KitButton* button : with_tint_role<KitButton>(canvas_.content(), TintRole::bg_only)) {
    const int top = canvas_.content_top(button);
    const int bottom = top + button->height();
    const auto sample = sample_bg_band(bg_image_, top, bottom);
    if (!sample) continue;
    // Only what shows around the rounded corners: the fill, hover and border
    // stay the accent's or the running red.
    button->set_backdrop(qcolor(*sample));
    if (const auto corners = corner_colors(button, top, bottom))
      button->set_corner_backdrops(to_corners(*corners));
  }
}

void Backdrop::retint_all() {
  retint_glass_cards();
  retint_blend_frames();
  retint_bg_only();
}

std::optional<std::array<Rgb, 4>> Backdrop::corner_colors(const QWidget* widget, int top,
                                                          int bottom) const {
  take_background_image();
  if (bg_image_.isNull()) return std::nullopt;
  constexpr int margin = 8;
  const int left = widget->mapTo(canvas_.content(), QPoint(0, 0)).x();
  const int right = left + widget->width();
  const auto tl = sample_bg_point(bg_image_, left + margin, top + margin);
  const auto tr = sample_bg_point(bg_image_, right - margin, top + margin);
  const auto br = sample_bg_point(bg_image_, right - margin, bottom - margin);
  const auto bl = sample_bg_point(bg_image_, left + margin, bottom - margin);
  if (!tl || !tr || !br || !bl) return std::nullopt;
  return std::array<Rgb, 4>{*tl, *tr, *br, *bl};
}

void Backdrop::start_scroll_watch() {
  if (watching_) return;
  watching_ = true;
  // A scroll, a new range or a resize asks for one check after the change
  // that caused it (a fit moves and resizes several times before it rebuilds
  // the image); requests in between share that check.
  connect(&canvas_, &ScrollCanvas::visible_area_changed, this, [this] {
    if (tick_pending_) return;
    tick_pending_ = true;
    QTimer::singleShot(0, this, [this] {
      tick_pending_ = false;
      scroll_watch_tick();
    });
  });
  scroll_watch_tick();
}

void Backdrop::scroll_watch_tick() {
  const auto pair = canvas_.visible_fractions();
  if (last_scroll_pos_ == pair) return;
  last_scroll_pos_ = pair;
  retint_all();
}

}  // namespace corvalt::ui
