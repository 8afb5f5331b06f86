// The window's canvas: section placement, the fit with and without the
// scrollbar, wheel scrolling, the focus handling of clicks, the fallback
// card tint.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "app_support.h"
#include "theme/colors.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt {
namespace {

using namespace corvalt::test;

using test::make_app;
using test::real_click;
using test::spin;
using test::wait_until;

constexpr int kHeader = 0, kToggle = 1, kBottom = 6;

// Gives the four cards fixed heights so that the content is exactly
// `target` pixels high, then fits.
void force_content(App& app, int target) {
  for (int i = 2; i <= 5; ++i) {
    peer(app).sections()[i].widget->setMinimumHeight(0);
    peer(app).sections()[i].widget->setMaximumHeight(QWIDGETSIZE_MAX);
  }
  app.fit_window();
  int fixed = peer(app).canvas().content_height();
  for (int i = 2; i <= 5; ++i) fixed -= peer(app).sections()[i].widget->height();
  const int rest = target - fixed;
  ASSERT_GE(rest, 4) << "the sections outside the cards are already " << fixed << " px high";
  for (int i = 2; i <= 5; ++i)
    peer(app).sections()[i].widget->setFixedHeight(i < 5 ? rest / 4 : rest - 3 * (rest / 4));
  app.fit_window();
  ASSERT_EQ(peer(app).canvas().content_height(), target);
}

TEST(AppLayout, SectionsStackWithTheirGapsAndTheSectionWidth) {
  auto app = make_app();
  ASSERT_EQ(peer(*app).sections().size(), 7u);
  EXPECT_EQ(app->windowTitle(), "Corvalt");
  // Gaps between neighbours: 14 above the header, 9, 9, 8, 8, 8, 8, 20 below.
  const int between[] = {9, 9, 8, 8, 8, 8};
  int y = 14;
  for (std::size_t i = 0; i < peer(*app).sections().size(); ++i) {
    QWidget* w = peer(*app).sections()[i].widget;
    EXPECT_EQ(w->y(), y) << "section " << i;
    EXPECT_EQ(w->x(), 20) << "section " << i;
    EXPECT_EQ(w->width(), 390) << "section " << i;
    y += w->height() + (i < 6 ? between[i] : 20);
  }
  EXPECT_EQ(peer(*app).canvas().content_height(), y);
  EXPECT_EQ(run_button(*app)->height(), 42);
  EXPECT_EQ(run_button(*app)->text(), "Start");
  EXPECT_EQ(app->width(), 430);
  EXPECT_EQ(button_named(*app, "Help")->accessibleName(), "Help");
  EXPECT_EQ(QApplication::focusWidget(), app.get()) << "no entry holds the focus at start";
}

TEST(AppLayout, BottomBarButtonsSitAtTheirEdges) {
  auto app = make_app();
  QWidget* bar = peer(*app).sections()[kBottom].widget;
  EXPECT_EQ(button_named(*app, "Help")->geometry(), QRect(8, 8, 32, 28));
  EXPECT_EQ(button_named(*app, "Theme")->geometry(), QRect(bar->width() - 8 - 64, 8, 64, 28));
  EXPECT_EQ(button_named(*app, "Macros")->geometry(),
            QRect(bar->width() - 8 - 64 - 6 - 64, 8, 64, 28));
  EXPECT_EQ(bar->height(), 44);
  EXPECT_EQ(peer(*app).sections()[kHeader].widget, blend_frames(*app).at(0));
  EXPECT_EQ(bar, blend_frames(*app).at(1));
}

// The end-to-end tests click the run button at this window point.
TEST(AppLayout, RunButtonCoversTheEndToEndClickPoint) {
  auto app = make_app();
  const QPoint in_window(215, 109);
  const QPoint in_button = run_button(*app)->mapFrom(app.get(), in_window);
  EXPECT_TRUE(run_button(*app)->rect().adjusted(0, 8, 0, -8).contains(in_button))
      << "run button at " << run_button(*app)->mapTo(app.get(), QPoint(0, 0)).y();
}

TEST(AppLayout, FitSizesTheWindowAndShowsTheScrollbarOnlyForTallContent) {
  auto app = make_app();
  struct Case {
    int content;
    int window_height;
    bool scrollbar;
  };
  // In this order, so the scrollbar also has to go away again.
  for (const Case& c : {Case{280, 300, false}, Case{650, 650, false}, Case{700, 650, true},
                        Case{651, 650, true}, Case{400, 400, false}}) {
    SCOPED_TRACE(c.content);
    force_content(*app, c.content);
    wait_until([&] { return app->height() == c.window_height; }, 500);
    EXPECT_EQ(app->height(), c.window_height);
    EXPECT_EQ(app->width(), 430);
    EXPECT_EQ(peer(*app).scrollbar()->isVisible(), c.scrollbar);
    const int bar = c.scrollbar ? peer(*app).scrollbar()->width() : 0;
    if (c.scrollbar) {
      EXPECT_GT(bar, 0);
    }
    EXPECT_EQ(peer(*app).canvas().viewport()->width(), 430 - bar);
    for (const auto& s : peer(*app).sections()) EXPECT_EQ(s.widget->width(), 430 - bar - 40);
    EXPECT_EQ(peer(*app).scrollbar()->maximum(),
              std::max(0, c.content - peer(*app).canvas().viewport()->height()));
  }
}

TEST(AppLayout, WheelScrollsTwentyPixelsANotchWithinTheContent) {
  auto app = make_app();
  force_content(*app, 700);
  QScrollBar* sb = peer(*app).scrollbar();
  ASSERT_EQ(sb->maximum(), 50);
  struct Step {
    int delta;
    int expected;
  };
  for (const Step& s :
       {Step{-120, 20}, Step{5, 20}, Step{-5, 20}, Step{-120, 40}, Step{-120, 50}, Step{-360, 50},
        Step{60, 40}, Step{120, 20}, Step{120, 0}, Step{240, 0}, Step{-60, 10}}) {
    peer(*app).canvas().on_mousewheel(s.delta);
    EXPECT_EQ(sb->value(), s.expected) << "after delta " << s.delta;
  }
  sb->setValue(0);

  // A real wheel notch over a card goes through the same handler: 20 px,
  // not Qt's own step.
  auto mouse = test::shared_input()->create_mouse();
  const QPoint g = peer(*app).sections()[3].widget->mapToGlobal(QPoint(30, 5));
  mouse->set_position(g.x(), g.y());
  spin(30);
  mouse->scroll(0, -1);
  EXPECT_TRUE(wait_until([&] { return sb->value() == 20; }, 1000)) << sb->value();

  // Content that fits does not scroll.
  force_content(*app, 280);
  peer(*app).canvas().on_mousewheel(-120);
  EXPECT_EQ(sb->value(), 0);
  EXPECT_EQ(peer(*app).sections()[kHeader].widget->mapTo(app.get(), QPoint(0, 0)).y(), 14);
}

TEST(AppLayout, ClickOutsideAnEntryTakesTheFocusFromIt) {
  auto app = make_app();
  peer(*app).choose_repeat(RepeatMode::Fixed);  // shows the count field as a second entry
  app->fit_window();
  spin(20);
  ui::KitEntry* first = interval_entry(*app);
  ui::KitEntry* other = nullptr;
  ASSERT_NE(first, nullptr);
  int lost = 0;
  QObject::connect(first, &ui::KitEntry::focus_lost, [&] { ++lost; });

  real_click(first);
  ASSERT_TRUE(wait_until([&] { return first->hasFocus(); }));
  first->setText("250");
  // A click on the header (no entry there) moves the focus to the window,
  // and the entry commits on the focus loss.
  real_click(peer(*app).sections()[kHeader].widget, QPoint(5, 5));
  EXPECT_TRUE(wait_until([&] { return !first->hasFocus(); }));
  EXPECT_EQ(QApplication::focusWidget(), app.get());
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(peer(*app).cfg().interval_ms, 250);

  // A click into another entry is left to the toolkit: that entry gets the
  // focus, not the window.
  for (auto* e : app->findChildren<ui::KitEntry*>())
    if (e != first && e->isVisible()) other = e;
  ASSERT_NE(other, nullptr);
  real_click(first);
  ASSERT_TRUE(wait_until([&] { return first->hasFocus(); }));
  real_click(other);
  EXPECT_TRUE(wait_until([&] { return other->hasFocus(); }));
  EXPECT_EQ(lost, 2);

  // With no entry focused, a click elsewhere changes nothing.
  app->setFocus();
  real_click(peer(*app).sections()[kHeader].widget, QPoint(5, 5));
  EXPECT_EQ(QApplication::focusWidget(), app.get());
}

TEST(AppLayout, CardsTakeTheFallbackTintOfTheirPlace) {
  // The reference palette: the middle of the visible area is the card fill,
  // the top 30 % toward the top tint, the bottom 30 % toward the bottom tint.
  EXPECT_EQ(ui::Backdrop::scroll_tint(0.0), "#64744f"_rgb);
  EXPECT_EQ(ui::Backdrop::scroll_tint(-1.0), "#64744f"_rgb);
  EXPECT_EQ(ui::Backdrop::scroll_tint(0.25), "#5a6a47"_rgb);
  EXPECT_EQ(ui::Backdrop::scroll_tint(0.5), "#515f40"_rgb);
  EXPECT_EQ(ui::Backdrop::scroll_tint(1.0), "#7a7e5d"_rgb);
  EXPECT_EQ(ui::Backdrop::scroll_tint(3.0), "#7a7e5d"_rgb);

  // Without a backdrop image the cards take the fallback tint.
  auto app = make_app();
  peer(*app).set_backdrop_image(QImage());
  peer(*app).backdrop().retint_glass_cards();
  const int visible = peer(*app).canvas().viewport()->height();
  for (const auto& card : glass_cards(*app)) {
    ASSERT_TRUE(card);
    const double fraction = (card->y() + card->height() / 2.0) / visible;
    ASSERT_TRUE(card->fill().has_value());
    EXPECT_EQ(*card->fill(), qc(ui::Backdrop::scroll_tint(fraction)));
    EXPECT_EQ(card->backdrop(), card->fill());
    EXPECT_EQ(card->border_width(), 2);
    EXPECT_EQ(card->border_color().name(), QColor("#747E63").name());
  }
}

}  // namespace
}  // namespace corvalt
