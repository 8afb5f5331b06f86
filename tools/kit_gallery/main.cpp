// Paints one of each kit widget on the window background and saves the
// picture, for a designer's look (no window is shown).
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>

#include "theme/colors.h"
#include "ui/resources.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_check_box.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/qcolor.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/widgets/scroll_frame.h"

using namespace corvalt;
using namespace corvalt::ui;

namespace {

RoundedFrame* card(QWidget* parent, QColor tint) {
  auto* f = new RoundedFrame(parent);
  f->set_fill(tint);
  f->set_border(qcolor(palette().border), 2);
  f->set_backdrop(qcolor(palette().bg));
  return f;
}

KitButton* accent_button(const QString& text, QWidget* parent) {
  auto* b = new KitButton(text, parent);
  const auto [fill, hover] = glass_colors(DEFAULT_ACCENT);
  b->set_colors(qcolor(fill), qcolor(hover));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  load_kit_theme(resource_path("assets/theme.json"));
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : "/tmp/kit_gallery.png";
  const QColor tint = qcolor(blend(palette().card_fill, CREAM, 0.16));
  const auto [gfill, ghover] = glass_colors(DEFAULT_ACCENT);

  QWidget window;
  window.setFixedWidth(430);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, qcolor(palette().bg));
  window.setPalette(pal);
  window.setAutoFillBackground(true);
  auto* col = new QVBoxLayout(&window);
  col->setContentsMargins(20, 14, 20, 20);
  col->setSpacing(9);

  // Header: the logo on a transparent frame.
  auto* header = new RoundedFrame(&window);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(0, 0, 0, 0);
  auto* logo = new KitLabel("Corvalt", header);
  logo->set_logo(QPixmap(resource_path("assets/logoLight.png")),
                 QPixmap(resource_path("assets/logoDark.png")), QSize(350, 45));
  hl->addWidget(logo, 0, Qt::AlignCenter);
  col->addWidget(header);

  auto* run = new KitButton("Start", &window);
  run->setFont(kit_font(18, true));
  run->setFixedHeight(50);
  run->set_radius(12);
  run->set_style(qcolor(gfill), qcolor(ghover), qcolor(palette().border), 2);
  run->set_backdrop(qcolor(palette().bg));
  col->addWidget(run);

  // Action card: radios and an option menu.
  auto* action = card(&window, tint);
  auto* al = new QVBoxLayout(action);
  al->setContentsMargins(14, 10, 14, 12);
  auto* title = new KitLabel("Action", action);
  title->setFont(kit_font(15, true));
  al->addWidget(title);
  auto* radios = new QHBoxLayout;
  const char* names[] = {"Click", "Key", "Wiggle", "Macro"};
  for (int i = 0; i < 4; ++i) {
    auto* r = new KitRadioButton(names[i], action);
    r->set_border_color(qcolor(palette().border));
    r->setChecked(i == 0);
    radios->addWidget(r);
  }
  al->addLayout(radios);
  auto* row = new QHBoxLayout;
  row->addWidget(new KitLabel("Button:", action));
  auto* menu = new OptionMenu({"left", "right", "middle"}, action);
  menu->set_colors(qcolor(gfill), qcolor(ghover));
  menu->set_menu_colors(qcolor(ghover), qcolor(gfill));
  menu->setFixedWidth(110);
  row->addWidget(menu);
  row->addStretch();
  auto* check = new KitCheckBox("Exact Movements", action);
  check->setChecked(true);
  row->addWidget(check);
  al->addLayout(row);
  col->addWidget(action);

  // Interval card: an entry with the spin arrows and a unit menu.
  auto* interval = card(&window, tint);
  auto* il = new QHBoxLayout(interval);
  il->setContentsMargins(14, 10, 14, 10);
  il->addWidget(new KitLabel("Interval", interval));
  il->addStretch();
  auto* entry = new KitEntry(interval);
  entry->setText("100");
  entry->setAlignment(Qt::AlignRight);
  entry->setFixedSize(72, 34);
  il->addWidget(entry);
  auto* arrows = new QVBoxLayout;
  arrows->setSpacing(1);
  for (const char* s : {"▲", "▼"}) {
    auto* b = accent_button(s, interval);
    b->setFont(kit_font(10));
    b->set_radius(4);
    b->setFixedSize(24, 16);
    arrows->addWidget(b);
  }
  il->addLayout(arrows);
  auto* unit = new OptionMenu({"ms", "sec", "min"}, interval);
  unit->set_colors(qcolor(gfill), qcolor(ghover));
  unit->set_menu_colors(qcolor(ghover), qcolor(gfill));
  unit->setFixedWidth(72);
  il->addWidget(unit);
  col->addWidget(interval);

  // Macro card: a placeholder entry, a scroll frame, normal, disabled and red buttons.
  auto* macro = card(&window, tint);
  auto* ml = new QVBoxLayout(macro);
  ml->setContentsMargins(14, 10, 14, 12);
  auto* name = new KitEntry(macro);
  name->setPlaceholderText("Macro name");
  ml->addWidget(name);
  auto* scroll = new ScrollFrame(macro);
  scroll->setFixedHeight(70);
  auto* sl = new QVBoxLayout(scroll->content());
  for (int i = 1; i <= 6; ++i) sl->addWidget(new KitLabel(QString("%1. click left").arg(i)));
  ml->addWidget(scroll);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(accent_button("Record New", macro));
  auto* disabled = accent_button("Edit", macro);
  disabled->setEnabled(false);
  buttons->addWidget(disabled);
  auto* del = new KitButton("✕", macro);
  del->set_colors(qcolor(RED), qcolor(RED_HOVER));
  del->setFixedSize(32, 28);
  buttons->addWidget(del);
  ml->addLayout(buttons);
  col->addWidget(macro);

  // The light-appearance logo on a light strip.
  auto* strip = new RoundedFrame(&window);
  strip->set_fill(QColor("#F3EFE4"));
  strip->set_backdrop(qcolor(palette().bg));
  auto* stl = new QHBoxLayout(strip);
  auto* light = new KitLabel("Corvalt", strip);
  light->set_logo(QPixmap(), QPixmap(resource_path("assets/logoLight.png")), QSize(350, 45));
  stl->addWidget(light, 0, Qt::AlignCenter);
  col->addWidget(strip);

  window.adjustSize();
  window.show();
  app.processEvents();
  for (int scale : {1, 2}) {
    QImage img(window.size() * scale, QImage::Format_ARGB32);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::black);
    window.render(&img);
    QString path = out;
    if (scale == 2) path.replace(".png", "@2x.png");
    if (!img.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  }
  // The option menu's popup, on its own.
  QMenu* popup = menu->menu();
  popup->setMinimumWidth(menu->width());
  popup->adjustSize();
  QString menu_path = out;
  popup->grab().save(menu_path.replace(".png", "-menu.png"));
  return 0;
}
