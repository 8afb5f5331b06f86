#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>

#include "ui/resources.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_check_box.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/widgets/scroll_frame.h"

namespace corvalt::ui {
namespace {

const QColor kBackdrop("#232d17");
const QColor kFill("#515f40");
const QColor kBorder("#747e63");

QColor pixel(const QImage& img, int x, int y) {
  return img.pixelColor(x, y);
}

QImage grab(QWidget& w) {
  return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(RoundedFrame, PaintsFillBorderAndBackdrop) {
  QWidget window;
  window.setFixedSize(200, 100);
  RoundedFrame f(&window);
  f.setFixedSize(200, 100);
  f.set_fill(kFill);
  f.set_border(kBorder, 2);
  f.set_radius(14);
  f.set_backdrop(kBackdrop);
  EXPECT_EQ(f.fill(), kFill);
  EXPECT_EQ(f.border_width(), 2);
  EXPECT_EQ(f.radius(), 14);

  QImage img = grab(f);
  EXPECT_EQ(pixel(img, 100, 50), kFill);
  EXPECT_EQ(pixel(img, 100, 0), kBorder);
  EXPECT_EQ(pixel(img, 100, 1), kBorder);
  EXPECT_EQ(pixel(img, 100, 2), kFill);
  EXPECT_EQ(pixel(img, 199, 50), kBorder);
  for (QPoint corner : {QPoint(0, 0), QPoint(199, 0), QPoint(199, 99), QPoint(0, 99)})
    EXPECT_EQ(pixel(img, corner.x(), corner.y()), kBackdrop) << corner.x() << "," << corner.y();

  const CornerColors corners{QColor("#ff0000"), QColor("#00ff00"), QColor("#0000ff"),
                             QColor("#ffff00")};
  f.set_corner_backdrops(corners);
  img = grab(f);
  EXPECT_EQ(pixel(img, 0, 0), corners.top_left);
  EXPECT_EQ(pixel(img, 199, 0), corners.top_right);
  EXPECT_EQ(pixel(img, 199, 99), corners.bottom_right);
  EXPECT_EQ(pixel(img, 0, 99), corners.bottom_left);
  EXPECT_EQ(pixel(img, 100, 50), kFill);

  // Without a fill the inside shows what lies behind (here a magenta window),
  // the corner backdrops stay outside the border, and the border still paints.
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, QColor("#ff00ff"));
  window.setPalette(pal);
  f.set_fill(std::nullopt);
  img = grab(window);
  EXPECT_EQ(pixel(img, 100, 50), QColor("#ff00ff"));
  EXPECT_EQ(pixel(img, 7, 7), QColor("#ff00ff"));  // inside the rounded border
  EXPECT_EQ(pixel(img, 100, 0), kBorder);
  EXPECT_EQ(pixel(img, 0, 0), corners.top_left);
}

TEST(KitButton, PaintsItsStates) {
  KitButton b("Start");
  b.setFixedSize(160, 40);
  b.set_style(QColor("#c07030"), QColor("#d08040"), kBorder, 2);
  b.set_backdrop(kBackdrop);
  EXPECT_EQ(b.fill(), QColor("#c07030"));
  EXPECT_EQ(b.hover(), QColor("#d08040"));
  EXPECT_EQ(b.border_color(), kBorder);
  EXPECT_EQ(b.border_width(), 2);

  QImage img = grab(b);
  EXPECT_EQ(pixel(img, 5, 20), QColor("#c07030"));  // left of the text
  EXPECT_EQ(pixel(img, 80, 0), kBorder);
  EXPECT_EQ(pixel(img, 0, 0), kBackdrop);

  b.setDown(true);
  EXPECT_EQ(pixel(grab(b), 5, 20), QColor("#ac642b"));  // each channel x 0.9, truncated
  b.setDown(false);

  // A disabled button keeps its fill (the theme preview swatch relies on it).
  b.setEnabled(false);
  EXPECT_EQ(pixel(grab(b), 5, 20), QColor("#c07030"));

  EXPECT_EQ(KitButton("▲").accessibleName(), "Increase");
  EXPECT_EQ(KitButton("▼").accessibleName(), "Decrease");
  EXPECT_EQ(KitButton("✕").accessibleName(), "Close");
}

// Tab reaches every control; a click gives the focus only to an entry, so no
// focus ring is left behind on a clicked control.
TEST(KitWidgets, TabReachesEveryControlClickOnlyEntries) {
  KitButton button("Start");
  OptionMenu menu({"ms", "sec"});
  KitRadioButton radio("Click");
  KitCheckBox check("Exact Movements");
  KitEntry entry;
  for (QWidget* w : std::initializer_list<QWidget*>{&button, &menu, &radio, &check})
    EXPECT_EQ(w->focusPolicy(), Qt::TabFocus) << w->metaObject()->className();
  EXPECT_EQ(entry.focusPolicy(), Qt::StrongFocus);
}

TEST(OptionMenu, OnlyAUserPickRunsTheCallback) {
  OptionMenu m({"left", "right", "middle"});
  EXPECT_EQ(m.value(), "left");
  QStringList seen;
  m.set_on_changed([&](const QString& v) {
    seen << v;
    EXPECT_EQ(m.value(), v);  // the button already shows the pick
  });

  m.set_value("middle");
  m.set_value("No saved macros");  // outside the list: shown as given
  EXPECT_EQ(m.value(), "No saved macros");
  EXPECT_TRUE(seen.isEmpty());

  ASSERT_EQ(m.menu()->actions().size(), 3);
  m.menu()->actions()[1]->trigger();
  EXPECT_EQ(m.value(), "right");
  EXPECT_EQ(m.text(), "right");  // what assistive technology reads
  EXPECT_EQ(seen, QStringList{"right"});

  m.set_values({"a", "b"});
  ASSERT_EQ(m.menu()->actions().size(), 2);
  m.menu()->actions()[0]->trigger();
  EXPECT_EQ(seen, (QStringList{"right", "a"}));
}

TEST(KitEntry, EmitsFocusLostAndPaintsItsFill) {
  KitEntry e;
  e.setFixedSize(120, 30);
  int lost = 0;
  QObject::connect(&e, &KitEntry::focus_lost, [&] { ++lost; });
  QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
  QApplication::sendEvent(&e, &out);
  EXPECT_EQ(lost, 1);

  e.set_fill(QColor("#102030"));
  e.set_border_color(QColor("#405060"));
  const QImage img = grab(e);
  EXPECT_EQ(pixel(img, 60, 0), QColor("#405060"));
  EXPECT_EQ(pixel(img, 3, 15), QColor("#102030"));
}

TEST(KitLabel, ShowsTheDarkLogoAtTheGivenSize) {
  QPixmap light(700, 90), dark(700, 90);
  light.fill(Qt::black);
  dark.fill(QColor("#fbf6ea"));
  KitLabel l("Corvalt");
  l.set_logo(light, dark, QSize(350, 45));
  EXPECT_EQ(l.size(), QSize(350, 45));
  const QImage img = grab(l);
  EXPECT_EQ(pixel(img, 175, 22), QColor("#fbf6ea"));
}

// The header's way: only the sampled copy is kept (on this screen the
// build's sample, decoding nothing), and it must paint exactly what the
// decoded artwork paints.
TEST(KitLabel, LogoFromAFilePaintsAsTheDecodedArtwork) {
  const QString path = ":/assets/logoDark.png";
  const QPixmap sample = load_sampled_png(path, QSize(350, 45));
  ASSERT_FALSE(sample.isNull());
  EXPECT_EQ(sample.toImage(),
            QPixmap(path)
                .scaled(QSize(350, 45), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .toImage());
  EXPECT_TRUE(load_sampled_png(path, QSize(351, 45)).isNull());  // no sample of that size
  KitLabel from_pixmap("Corvalt");
  from_pixmap.set_logo(QPixmap(path), QPixmap(), QSize(350, 45));
  KitLabel from_file("Corvalt");
  ASSERT_TRUE(from_file.set_logo_file(path, QSize(350, 45)));
  EXPECT_TRUE(from_file.has_logo());
  EXPECT_EQ(from_file.size(), QSize(350, 45));
  EXPECT_EQ(grab(from_file), grab(from_pixmap));

  KitLabel missing("Corvalt");
  EXPECT_FALSE(missing.set_logo_file(":/assets/no-such-logo.png", QSize(350, 45)));
  EXPECT_FALSE(missing.has_logo());
  EXPECT_EQ(missing.text(), "Corvalt");
}

bool same_theme(const KitTheme& a, const KitTheme& b) {
  return a.font_family == b.font_family && a.font_size == b.font_size &&
         a.title_size == b.title_size && a.button_radius == b.button_radius &&
         a.card_radius == b.card_radius && a.entry_radius == b.entry_radius && a.text == b.text &&
         a.text_disabled == b.text_disabled && a.entry_fill == b.entry_fill &&
         a.entry_border == b.entry_border && a.entry_text == b.entry_text &&
         a.placeholder == b.placeholder && a.scrollbar == b.scrollbar &&
         a.scrollbar_hover == b.scrollbar_hover && a.menu_fill == b.menu_fill &&
         a.menu_text == b.menu_text && a.menu_hover == b.menu_hover &&
         a.button_text == b.button_text;
}

TEST(KitTheme, FileMatchesDefaultsAndBadInputFallsBack) {
  const KitTheme& defaults = default_kit_theme();
  // The shipped file and the built-in defaults must look the same.
  EXPECT_TRUE(same_theme(read_kit_theme(":/assets/theme.json"), defaults));

  QTemporaryDir dir;
  auto write = [&](const char* name, const QByteArray& text) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return dir.filePath(name);
  };
  EXPECT_TRUE(same_theme(read_kit_theme(dir.filePath("missing.json")), defaults));
  EXPECT_TRUE(same_theme(read_kit_theme(write("broken.json", "{\"font\": {")), defaults));
  EXPECT_TRUE(same_theme(read_kit_theme(write("array.json", "[1, 2]")), defaults));

  const KitTheme t = read_kit_theme(write("mixed.json", R"({
    "font": {"family": "DejaVu Serif", "size": "13px", "title_size": 24},
    "radius": {"card": 9.5, "entry": 3},
    "colors": {"text": "#010203", "menu_fill": 5, "scrollbar": "red", "placeholder": "#12345",
               "menu_text": "#+12345", "menu_hover": "#0x1234", "entry_text": "# 12345"}
  })"));
  EXPECT_EQ(t.font_family, "DejaVu Serif");
  EXPECT_EQ(t.font_size, defaults.font_size);
  EXPECT_EQ(t.title_size, 24);
  EXPECT_EQ(t.card_radius, defaults.card_radius);
  EXPECT_EQ(t.entry_radius, 3);
  EXPECT_EQ(t.text, QColor("#010203"));
  EXPECT_EQ(t.menu_fill, defaults.menu_fill);
  EXPECT_EQ(t.scrollbar, defaults.scrollbar);
  EXPECT_EQ(t.placeholder, defaults.placeholder);
  // Six hexadecimal digits and nothing else: no sign, prefix or blank.
  EXPECT_EQ(t.menu_text, defaults.menu_text);
  EXPECT_EQ(t.menu_hover, defaults.menu_hover);
  EXPECT_EQ(t.entry_text, defaults.entry_text);

  load_kit_theme(dir.filePath("mixed.json"));
  EXPECT_EQ(kit_theme().entry_radius, 3);
  EXPECT_EQ(kit_font().pixelSize(), defaults.font_size);
  EXPECT_EQ(kit_font(10, true).pixelSize(), 10);
  EXPECT_TRUE(kit_font(10, true).bold());
  load_kit_theme(dir.filePath("missing.json"));
  EXPECT_TRUE(same_theme(kit_theme(), defaults));
}

}  // namespace
}  // namespace corvalt::ui
