// The window at scale factor 2 on a 1280 x 800 screen (this executable's
// Xvfb and QT_SCALE_FACTOR): the fit stops at the screen's height and the
// canvas scrolls, so every section can still be reached.
#include <gtest/gtest.h>

#include <QScreen>
#include <QWheelEvent>
#include <cstdlib>

#include "ui/app_peer.h"
#include "ui/app_support.h"

namespace corvalt {
namespace {

using namespace corvalt::test;

TEST(AppScale, FitStopsAtTheScreenAndTheCanvasScrolls) {
  ASSERT_EQ(qgetenv("QT_SCALE_FACTOR"), "2");
  auto app = make_app();
  const QRect avail = app->screen()->availableGeometry();
  ASSERT_EQ(avail.height(), 400);  // 800 device pixels at scale 2
  // The fit after showing has run.
  ASSERT_TRUE(wait_until([&] { return app->height() <= avail.height(); }));
  spin(50);
  EXPECT_EQ(app->height(), avail.height());
  auto p = peer(app);
  EXPECT_GT(p.canvas().content_height(), app->height());
  EXPECT_TRUE(p.scrollbar()->isVisible());

  // The wheel reaches the bottom bar.
  QWidget* viewport = p.canvas().viewport();
  for (int i = 0; i < 40 && p.scrollbar()->value() < p.scrollbar()->maximum(); ++i) {
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
  }
  EXPECT_EQ(p.scrollbar()->value(), p.scrollbar()->maximum());
  QWidget* bar = named<QWidget>(*app, "bottom_bar");
  const QRect shown(bar->mapTo(viewport, QPoint(0, 0)), bar->size());
  EXPECT_TRUE(viewport->rect().contains(shown));
  spin(200);  // the scroll watch retints
  if (const char* dir = std::getenv("CORVALT_SHOT_DIR"))
    app->grab().save(QString::fromUtf8(dir) + "/scale2_bottom.png");

  // And the scrollbar takes it back to the top.
  p.scrollbar()->setValue(p.scrollbar()->minimum());
  const QRect header(named<QWidget>(*app, "header")->mapTo(viewport, QPoint(0, 0)),
                     named<QWidget>(*app, "header")->size());
  EXPECT_TRUE(viewport->rect().contains(header));
  app->close();
}

}  // namespace
}  // namespace corvalt
