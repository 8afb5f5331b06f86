// The mesh backdrop in the window: drawn under the sections, sampled by the
// cards, the layout frames and the run button, re-sampled by the scroll
// watch, rebuilt only when the fit changes its size.
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdlib>

#include "app_support.h"
#include "theme/colors.h"
#include "theme/mesh.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt {
namespace {

using test::make_app;
using test::shared_input;
using test::spin;
using test::wait_until;

QColor qc(const std::string& c) {
  return QColor(QString::fromStdString(c));
}

// What a widget at content position `top` should show around its corners.
ui::CornerColors expected_corners(const App& app, const QWidget* w, int top) {
  const QImage& img = app._bg_image;
  const int left = w->x(), right = left + w->width(), bottom = top + w->height();
  return {qc(*_sample_bg_point(img, left + 8, top + 8)),
          qc(*_sample_bg_point(img, right - 8, top + 8)),
          qc(*_sample_bg_point(img, right - 8, bottom - 8)),
          qc(*_sample_bg_point(img, left + 8, bottom - 8))};
}

// Every registered widget carries the colours of the band of the backdrop
// that lies behind it: its content position, whatever the scroll offset.
void expect_tinted_from_behind(const App& app) {
  const QImage& img = app._bg_image;
  ASSERT_FALSE(img.isNull());
  for (const auto& card : app._glass_cards) {
    ASSERT_TRUE(card);
    SCOPED_TRACE(card->y());
    const std::string sample = *_sample_bg_band(img, card->y(), card->y() + card->height());
    EXPECT_EQ(card->fill(), qc(_blend(sample, CREAM, 0.16)));
    EXPECT_EQ(card->backdrop(), qc(sample));
    EXPECT_EQ(card->border_color(), qc(palette().BORDER));
    EXPECT_EQ(card->border_width(), 2);
    EXPECT_EQ(card->corner_backdrops(), expected_corners(app, card, card->y()));
  }
  for (const auto& frame : app._blend_frames) {
    ASSERT_TRUE(frame);
    const std::string sample = *_sample_bg_band(img, frame->y(), frame->y() + frame->height());
    EXPECT_EQ(frame->fill(), qc(sample));
    EXPECT_EQ(frame->backdrop(), qc(sample));
    EXPECT_EQ(frame->corner_backdrops(), expected_corners(app, frame, frame->y()));
  }
  const ui::KitButton* run = app._toggle_btn;
  const std::string sample = *_sample_bg_band(img, run->y(), run->y() + run->height());
  EXPECT_EQ(run->backdrop(), qc(sample));
  EXPECT_EQ(run->corner_backdrops(), expected_corners(app, run, run->y()));
}

// Content taller than the window: the scrollbar shows and the canvas scrolls.
void make_tall(App& app) {
  app._sections[5].widget->setFixedHeight(250);
  app._fit_window();
  ASSERT_GT(app.content_height(), App::MAX_H);
  ASSERT_TRUE(app._scrollbar->isVisible());
}

// Lets the scroll watch see the current view, so that later passes come
// only from later changes.
void settle(App& app) {
  const int before = app.card_passes_;
  wait_until([&] { return app.card_passes_ > before; }, 400);
  spin(200);
}

TEST(AppBackdrop, CanvasShowsTheImageBehindTheSections) {
  auto app = make_app();
  spin(50);
  const QImage& img = app->_bg_image;
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.size(), QSize(app->_canvas_width(), app->content_height()));

  // In the gaps between sections the window shows the image itself.
  const QImage shot = app->grab().toImage();
  const QWidget* action = app->_sections[2].widget;
  const QWidget* interval = app->_sections[3].widget;
  const int gap_y = (action->geometry().bottom() + interval->y()) / 2;
  for (int x : {5, 200, 420}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(shot.pixel(x, gap_y), img.pixel(x, gap_y));
  }
  // ... and it is not the plain ground: the glows show.
  EXPECT_NE(QColor(img.pixel(77, 126)), qc(palette().BG));

  // Just outside a card's rounded corner, the painted corner colour blends
  // with the image next to it.
  const QWidget* card = app->_glass_cards[1];
  const QPoint corner = card->geometry().topLeft() + QPoint(1, 1);
  const QColor painted = shot.pixel(corner), beside = img.pixel(corner - QPoint(2, 0));
  EXPECT_LE(std::abs(painted.red() - beside.red()), 3);
  EXPECT_LE(std::abs(painted.green() - beside.green()), 3);
  EXPECT_LE(std::abs(painted.blue() - beside.blue()), 3);
}

TEST(AppBackdrop, CardsFramesAndRunButtonTakeTheColoursBehindThem) {
  auto app = make_app();
  spin(50);
  expect_tinted_from_behind(*app);
}

TEST(AppBackdrop, RunButtonKeepsItsRedFillWhileItsBackdropChanges) {
  auto app = make_app();
  // The run's first click lands on the bare root window, away from ours.
  shared_input()->create_mouse()->set_position(1200, 1000);
  app->_action_var = "click";
  app->_repeat_var = "infinite";
  app->cfg().interval_ms = 60000;
  app->_interval_entry->setText("60000");
  app->_toggle();
  ASSERT_TRUE(wait_until([&] { return app->runner().running(); }));
  ASSERT_EQ(app->_toggle_btn->fill(), QColor(RED));

  // A different backdrop under the same layout.
  QImage other(app->_bg_image.size(), QImage::Format_RGB32);
  other.fill(QColor("#405060"));
  app->_bg_image = other;
  app->_retint_bg_only();
  EXPECT_EQ(app->_toggle_btn->backdrop(), QColor("#405060"));
  const QColor c("#405060");
  EXPECT_EQ(app->_toggle_btn->corner_backdrops(), (ui::CornerColors{c, c, c, c}));
  EXPECT_EQ(app->_toggle_btn->fill(), QColor(RED));
  EXPECT_EQ(app->_toggle_btn->hover(), QColor(RED_HOVER));
  EXPECT_EQ(app->_toggle_btn->border_color(), qc(app->cfg().accent_color));

  app->runner().stop();
}

TEST(AppBackdrop, ScrollingRetintsAtTheWidgetsRealPlace) {
  auto app = make_app();
  make_tall(*app);
  settle(*app);

  // Nothing changes while the view stays: the watch runs no pass.
  const int idle = app->card_passes_;
  spin(400);
  EXPECT_EQ(app->card_passes_, idle);

  // One pixel of scrolling brings the passes at the next tick (150 ms;
  // waited for loosely on this shared machine).
  app->_scrollbar->setValue(app->_scrollbar->value() + 1);
  EXPECT_TRUE(wait_until([&] { return app->card_passes_ > idle; }, 1000));
  expect_tinted_from_behind(*app);

  // Far down the content, the colours are still those of the backdrop
  // behind each widget, not of a place above it.
  app->_scrollbar->setValue(app->_scrollbar->maximum());
  ASSERT_GT(app->_scrollbar->value(), 40);
  const int before = app->card_passes_;
  ASSERT_TRUE(wait_until([&] { return app->card_passes_ > before; }, 1000));
  expect_tinted_from_behind(*app);
}

TEST(AppBackdrop, FitRebuildsTheImageOnlyWhenItsSizeChanges) {
  auto app = make_app();
  settle(*app);
  const qint64 first = app->_bg_image.cacheKey();
  const int passes = app->card_passes_;

  // Content shorter than the window, nothing changed: no rebuild, no pass.
  app->_fit_window();
  spin(400);
  EXPECT_EQ(app->_bg_image.cacheKey(), first);
  EXPECT_EQ(app->card_passes_, passes);

  // The scrollbar narrows the canvas: a new image of the new width, and the
  // canvas shows it.
  make_tall(*app);
  const QSize tall(app->_canvas_width(), app->content_height());
  ASSERT_LT(tall.width(), App::WIDTH);
  EXPECT_NE(app->_bg_image.cacheKey(), first);
  EXPECT_EQ(app->_bg_image.size(), tall);
  EXPECT_EQ(app->_mesh_size, tall);
  const QImage shot = app->grab().toImage();
  const int gap_y = app->_sections[1].widget->y() - 3;  // between header and run button
  EXPECT_EQ(shot.pixel(200, gap_y), app->_bg_image.pixel(200, gap_y));

  // A taller content at the same width: rebuilt at the new height.
  const qint64 second = app->_bg_image.cacheKey();
  app->_sections[5].widget->setFixedHeight(300);
  app->_fit_window();
  EXPECT_NE(app->_bg_image.cacheKey(), second);
  EXPECT_EQ(app->_bg_image.size(), QSize(app->_canvas_width(), app->content_height()));
}

// Not a check: writes the window's picture for a look by eye.
// Run with --gtest_also_run_disabled_tests --gtest_filter=*Backdrop*Screenshot*.
TEST(AppBackdrop, DISABLED_Screenshot) {
  auto app = make_app();
  spin(300);
  app->grab().save("/tmp/corvalt_backdrop.png");
  make_tall(*app);
  app->_on_mousewheel(-120 * 3);
  spin(400);  // the scroll watch re-samples
  app->grab().save("/tmp/corvalt_backdrop_tall.png");
}

}  // namespace
}  // namespace corvalt
