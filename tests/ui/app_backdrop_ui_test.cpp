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

using namespace corvalt::test;

using test::make_app;
using test::shared_input;
using test::spin;
using test::wait_until;

// What a widget at content position `top` should show around its corners.
ui::CornerColors expected_corners(const App& app, const QWidget* w, int top) {
  const QImage& img = peer(app).backdrop().image();
  const int left = w->x(), right = left + w->width(), bottom = top + w->height();
  return {qc(*sample_bg_point(img, left + 8, top + 8)),
          qc(*sample_bg_point(img, right - 8, top + 8)),
          qc(*sample_bg_point(img, right - 8, bottom - 8)),
          qc(*sample_bg_point(img, left + 8, bottom - 8))};
}

// Every registered widget carries the colours of the band of the backdrop
// that lies behind it: its content position, whatever the scroll offset.
void expect_tinted_from_behind(const App& app) {
  const QImage& img = peer(app).backdrop().image();
  ASSERT_FALSE(img.isNull());
  for (const auto& card : glass_cards(app)) {
    ASSERT_TRUE(card);
    SCOPED_TRACE(card->y());
    const Rgb sample = *sample_bg_band(img, card->y(), card->y() + card->height());
    EXPECT_EQ(card->fill(), qc(blend(sample, CREAM, 0.16)));
    EXPECT_EQ(card->backdrop(), qc(sample));
    EXPECT_EQ(card->border_color(), qc(palette().border));
    EXPECT_EQ(card->border_width(), 2);
    EXPECT_EQ(card->corner_backdrops(), expected_corners(app, card, card->y()));
  }
  for (const auto& frame : blend_frames(app)) {
    ASSERT_TRUE(frame);
    const Rgb sample = *sample_bg_band(img, frame->y(), frame->y() + frame->height());
    EXPECT_EQ(frame->fill(), qc(sample));
    EXPECT_EQ(frame->backdrop(), qc(sample));
    EXPECT_EQ(frame->corner_backdrops(), expected_corners(app, frame, frame->y()));
  }
  const ui::KitButton* run = run_button(app);
  const Rgb sample = *sample_bg_band(img, run->y(), run->y() + run->height());
  EXPECT_EQ(run->backdrop(), qc(sample));
  EXPECT_EQ(run->corner_backdrops(), expected_corners(app, run, run->y()));
}

// Content taller than the window: the scrollbar shows and the canvas scrolls.
void make_tall(App& app) {
  peer(app).sections()[5].widget->setFixedHeight(250);
  app.fit_window();
  ASSERT_GT(peer(app).canvas().content_height(), App::MAX_H);
  ASSERT_TRUE(peer(app).scrollbar()->isVisible());
}

// Lets the scroll watch see the current view, so that later passes come
// only from later changes.
void settle(App& app) {
  const int before = peer(app).backdrop().card_passes();
  wait_until([&] { return peer(app).backdrop().card_passes() > before; }, 400);
  spin(200);
}

TEST(AppBackdrop, CanvasShowsTheImageBehindTheSections) {
  auto app = make_app();
  spin(50);
  const QImage& img = peer(*app).backdrop().image();
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.size(),
            QSize(peer(*app).canvas().canvas_width(), peer(*app).canvas().content_height()));

  // In the gaps between sections the window shows the image itself.
  const QImage shot = app->grab().toImage();
  const QWidget* action = peer(*app).sections()[2].widget;
  const QWidget* interval = peer(*app).sections()[3].widget;
  const int gap_y = (action->geometry().bottom() + interval->y()) / 2;
  for (int x : {5, 200, 420}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(shot.pixel(x, gap_y), img.pixel(x, gap_y));
  }
  // ... and it is not the plain ground: the glows show.
  EXPECT_NE(QColor(img.pixel(77, 126)), qc(palette().bg));

  // Just outside a card's rounded corner, the painted corner colour blends
  // with the image next to it.
  const QWidget* card = glass_cards(*app)[1];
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
  peer(*app).choose_action(ActionKind::Click);
  peer(*app).choose_repeat(RepeatMode::Infinite);
  peer(*app).cfg().interval_ms = 60000;
  interval_entry(*app)->setText("60000");
  app->toggle();
  ASSERT_TRUE(wait_until([&] { return peer(*app).runner().running(); }));
  ASSERT_EQ(run_button(*app)->fill(), qc(RED));

  // A different backdrop under the same layout.
  QImage other(peer(*app).backdrop().image().size(), QImage::Format_RGB32);
  other.fill(QColor("#405060"));
  peer(*app).set_backdrop_image(other);
  peer(*app).backdrop().retint_bg_only();
  EXPECT_EQ(run_button(*app)->backdrop(), QColor("#405060"));
  const QColor c("#405060");
  EXPECT_EQ(run_button(*app)->corner_backdrops(), (ui::CornerColors{c, c, c, c}));
  EXPECT_EQ(run_button(*app)->fill(), qc(RED));
  EXPECT_EQ(run_button(*app)->hover(), qc(RED_HOVER));
  EXPECT_EQ(run_button(*app)->border_color(), qc(peer(*app).cfg().accent()));

  peer(*app).runner().stop();
}

TEST(AppBackdrop, ScrollingRetintsAtTheWidgetsRealPlace) {
  auto app = make_app();
  make_tall(*app);
  settle(*app);

  // Nothing changes while the view stays: the watch runs no pass.
  const int idle = peer(*app).backdrop().card_passes();
  spin(400);
  EXPECT_EQ(peer(*app).backdrop().card_passes(), idle);

  // One pixel of scrolling brings the passes once the scroll is handled.
  peer(*app).scrollbar()->setValue(peer(*app).scrollbar()->value() + 1);
  EXPECT_TRUE(wait_until([&] { return peer(*app).backdrop().card_passes() > idle; }, 1000));
  expect_tinted_from_behind(*app);

  // Far down the content, the colours are still those of the backdrop
  // behind each widget, not of a place above it.
  peer(*app).scrollbar()->setValue(peer(*app).scrollbar()->maximum());
  ASSERT_GT(peer(*app).scrollbar()->value(), 40);
  const int before = peer(*app).backdrop().card_passes();
  ASSERT_TRUE(wait_until([&] { return peer(*app).backdrop().card_passes() > before; }, 1000));
  expect_tinted_from_behind(*app);
}

// The window's first image is built on a thread while the window comes up:
// whatever reads it first waits for it and gets what a build here makes,
// and a retheme before anyone looked builds from the new colours.
TEST(AppBackdrop, TheFirstImageBuiltAsideIsTheOneABuildHereMakes) {
  for (const bool retheme_first : {false, true}) {
    std::filesystem::remove_all(settings_file().parent_path());
    App app(shared_input());
    if (retheme_first) peer(app).theme().apply_accent("#673ab7"_rgb);
    const auto& canvas = peer(app).canvas();
    const QImage& image = peer(app).backdrop().image();
    EXPECT_EQ(image, MeshBuilder().build(canvas.canvas_width(), canvas.content_height()))
        << retheme_first;
    // Shown and exposed, it has sampled its colours from that image.
    app.show();
    ASSERT_TRUE(wait_until([&] { return peer(app).backdrop().card_passes() > 0; }));
    expect_tinted_from_behind(app);
  }
}

TEST(AppBackdrop, FitBuildsTheImageOnlyForASizeItHasNotShownLately) {
  auto app = make_app();
  settle(*app);
  const qint64 first = peer(*app).backdrop().image().cacheKey();
  const int passes = peer(*app).backdrop().card_passes();

  // Content shorter than the window, nothing changed: no rebuild, no pass.
  app->fit_window();
  spin(400);
  EXPECT_EQ(peer(*app).backdrop().image().cacheKey(), first);
  EXPECT_EQ(peer(*app).backdrop().card_passes(), passes);

  // The scrollbar narrows the canvas: a new image of the new width, and the
  // canvas shows it.
  make_tall(*app);
  const QSize tall(peer(*app).canvas().canvas_width(), peer(*app).canvas().content_height());
  ASSERT_LT(tall.width(), App::WIDTH);
  EXPECT_NE(peer(*app).backdrop().image().cacheKey(), first);
  EXPECT_EQ(peer(*app).backdrop().image().size(), tall);
  const QImage shot = app->grab().toImage();
  const int gap_y = peer(*app).sections()[1].widget->y() - 3;  // between header and run button
  EXPECT_EQ(shot.pixel(200, gap_y), peer(*app).backdrop().image().pixel(200, gap_y));

  // A taller content at the same width: rebuilt at the new height.
  const qint64 second = peer(*app).backdrop().image().cacheKey();
  peer(*app).sections()[5].widget->setFixedHeight(300);
  app->fit_window();
  EXPECT_NE(peer(*app).backdrop().image().cacheKey(), second);
  EXPECT_EQ(peer(*app).backdrop().image().size(),
            QSize(peer(*app).canvas().canvas_width(), peer(*app).canvas().content_height()));

  // Back to a size it had (a panel hidden again): that size's image again,
  // not a new build; a retheme builds anew.
  peer(*app).sections()[5].widget->setFixedHeight(250);
  app->fit_window();
  EXPECT_EQ(peer(*app).backdrop().image().cacheKey(), second);
  peer(*app).theme().apply_accent("#673ab7"_rgb);
  EXPECT_NE(peer(*app).backdrop().image().cacheKey(), second);
  EXPECT_EQ(peer(*app).backdrop().image().size(), tall);
}

// The scroll watch follows the canvas's signals: while nothing happens no
// timer fires (a watch that re-arms every 150 ms would fire six times a
// second).
TEST(AppBackdrop, NoTimerFiresWhileTheWindowIsIdle) {
  auto app = make_app();
  make_tall(*app);
  settle(*app);
  struct TimerCounter : QObject {
    int timers = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Timer) ++timers;
      return false;
    }
  } counter;
  qApp->installEventFilter(&counter);
  spin(1000);
  qApp->removeEventFilter(&counter);
  EXPECT_LE(counter.timers, 1);

  // A scroll still retints, exactly as a direct pass does.
  const int before = peer(*app).backdrop().card_passes();
  peer(*app).canvas().on_mousewheel(-120);
  ASSERT_TRUE(wait_until([&] { return peer(*app).backdrop().card_passes() > before; }, 1000));
  expect_tinted_from_behind(*app);
}

}  // namespace
}  // namespace corvalt
