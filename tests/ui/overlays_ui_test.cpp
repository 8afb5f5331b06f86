// The overlays on a real window: one at a time, placed over the window and
// not scrolling; the saved-macros list and its deletes against real macro
// files; the theme overlay's swatches, hex field and colour chooser down to
// the colours the widgets end up with.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <filesystem>
#include <string>
#include <vector>

#include "app_support.h"
#include "storage/config.h"
#include "storage/macro_library.h"
#include "theme/colors.h"
#include "theme/recolor.h"
#include "ui/overlays/help_overlay.h"
#include "ui/overlays/overlay_host.h"
#include "ui/overlays/saved_macros_overlay.h"
#include "ui/overlays/theme_overlay.h"
#include "ui/theme.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/widgets/scroll_frame.h"
#include "ui/widgets/style_roles.h"

namespace corvalt {
namespace {

namespace fs = std::filesystem;
using test::make_app;
using test::peer;
using test::qc;
using test::real_click;
using test::run_button;
using test::settings_file;
using test::spin;
using test::wait_until;

// Lets closed overlays go (they are deleted once control returns to the
// event loop).
void settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  spin(20);
}

std::vector<ui::OverlayFrame*> open_overlays(App& app) {
  std::vector<ui::OverlayFrame*> out;
  for (auto* f : app.findChildren<ui::OverlayFrame*>(Qt::FindDirectChildrenOnly))
    if (f->isVisible()) out.push_back(f);
  return out;
}

ui::KitButton* button(App& app, const char* name) {
  auto* b = app.findChild<ui::KitButton*>(name);
  EXPECT_NE(b, nullptr) << name;
  return b;
}

SavedMacro macro_with_delays(const std::string& name, const std::vector<std::int64_t>& delays) {
  SavedMacro m;
  m.name = name;
  for (auto d : delays)
    m.events.push_back(EventRecord::from_event({.kind = EventKind::Move, .delay_ms = d}));
  return m;
}

void clear_macros() {
  fs::remove_all(macro_dir());
}

// Typed into the field key by key, as the user does.
void type_into(ui::KitEntry* entry, const QString& text) {
  entry->setFocus(Qt::OtherFocusReason);
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(entry, &press);
  }
}

void clear_field(ui::KitEntry* entry) {
  entry->setFocus(Qt::OtherFocusReason);
  entry->selectAll();
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(entry, &del);
}

// ---------------------------------------------------------------- frame

TEST(Overlays, OneAtATimeAtTheWindowsInsetAndStillWhileScrolling) {
  auto app = make_app();
  app->setFixedSize(430, 500);
  real_click(button(*app, "macros_button"));
  // The overlay covers the bottom bar; another overlay opens in its place.
  peer(app).overlays().show_help();
  settle();
  auto open = open_overlays(*app);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]->title(), "Permissions");
  EXPECT_EQ(QApplication::focusWidget(), open[0]);
  EXPECT_EQ(open[0]->accessibleName(), "Permissions");
  EXPECT_EQ(open[0]->geometry(), QRect(10, 10, 410, 480));
  EXPECT_EQ(open[0]->fill(), qc(palette().card_fill));
  EXPECT_EQ(open[0]->border_color(), qc(palette().border));
  EXPECT_EQ(open[0]->border_width(), 2);
  ASSERT_NE(open[0]->close_button(), nullptr);
  EXPECT_EQ(open[0]->close_button()->accessibleName(), "Close");
  EXPECT_EQ(open[0]->close_button()->size(), QSize(28, 28));
  // Above the canvas: what shows at a point inside it is the overlay.
  EXPECT_TRUE(open[0]->isAncestorOf(app->childAt(200, 300)) || app->childAt(200, 300) == open[0]);

  // A window shorter than its content scrolls; the overlay stays where it is.
  app->setFixedSize(430, 300);
  spin(20);
  ASSERT_GT(peer(app).scrollbar()->maximum(), 0);
  peer(app).scrollbar()->setValue(120);
  spin(20);
  EXPECT_EQ(peer(app).scrollbar()->value(), 120);
  EXPECT_EQ(open[0]->geometry(), QRect(10, 10, 410, 480)) << "keeps its size and place";
  EXPECT_EQ(open[0]->parentWidget(), app.get());

  peer(app).overlays().show_theme_overlay(peer(app).cfg());
  settle();
  open = open_overlays(*app);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]->title(), "Theme");
  EXPECT_EQ(open[0]->size(), QSize(410, 280)) << "sized from the window at opening";

  EXPECT_EQ(QApplication::focusWidget(), peer(app).overlays().theme_overlay()->hex_field())
      << "the keyboard moves into the overlay";

  real_click(open[0]->close_button());
  settle();
  EXPECT_EQ(QApplication::focusWidget(), app.get()) << "and back to the window";
  EXPECT_TRUE(open_overlays(*app).empty());
  EXPECT_EQ(peer(app).overlays().overlay(), nullptr);
}

TEST(Overlays, ClosingTheThemeOverlayForgetsItsPickButton) {
  auto app = make_app();
  real_click(button(*app, "theme_button"));
  QPointer<ui::KitButton> pick = peer(app).overlays().pick_button();
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->text(), "Pick...");
  peer(app).overlays().close_overlay();
  EXPECT_EQ(peer(app).overlays().pick_button(), nullptr);
  settle();
  EXPECT_FALSE(pick) << "the button went with its overlay";
  peer(app).theme().apply_accent("#1f6aa5"_rgb);  // must leave the destroyed button alone
  EXPECT_EQ(peer(app).overlays().pick_button(), nullptr);

  // Another overlay opening in its place forgets it as well.
  peer(app).overlays().show_theme_overlay(peer(app).cfg());
  ASSERT_NE(peer(app).overlays().pick_button(), nullptr);
  peer(app).overlays().show_help();
  EXPECT_EQ(peer(app).overlays().pick_button(), nullptr);

  // Escape, a real key press, closes the open overlay.
  auto keyboard = test::shared_input()->create_keyboard();
  keyboard->press(Key::named("escape"));
  keyboard->release(Key::named("escape"));
  EXPECT_TRUE(wait_until([&] { return peer(app).overlays().overlay() == nullptr; }));
}

TEST(Overlays, HelpTextNamesWhatThisBuildNeeds) {
  auto app = make_app();
  peer(app).overlays().show_help();
  auto* label = app->findChild<ui::KitLabel*>("help_text");
  ASSERT_NE(label, nullptr);
  const QStringList lines = label->text().split('\n');
  ASSERT_EQ(lines.size(), 11);
  EXPECT_EQ(lines[0], "macOS");
  EXPECT_EQ(lines[2], QString::fromUtf8("System Settings → Privacy & Security → Accessibility"));
  EXPECT_TRUE(lines[3].isEmpty());
  EXPECT_TRUE(lines[7].isEmpty());
  EXPECT_EQ(lines[8], "Linux");
  EXPECT_TRUE(lines[9].contains("X11"));
  EXPECT_FALSE(lines[9].contains("Add your user")) << "no advice to join the input group";
  EXPECT_FALSE(label->text().endsWith('\n'));
  EXPECT_EQ(label->font().pixelSize(), 12);
}

// ---------------------------------------------------------------- saved macros

TEST(SavedMacrosOverlay, RowText) {
  struct Case {
    std::vector<std::int64_t> delays;
    const char* text;
  };
  const std::vector<std::int64_t> twelve = {300, 300, 300, 300, 300, 300,
                                            300, 300, 300, 300, 300, 150};
  const Case cases[] = {
      {twelve, "Test  ·  12 events  ·  3.5s"},
      {{1000, 250}, "Test  ·  2 events  ·  1.2s"},  // 1.25: a tie goes to even
      {{100, 50}, "Test  ·  2 events  ·  0.1s"},    // 0.15 lies just below the tie
      {{700}, "Test  ·  1 events  ·  0.7s"},
      {{}, "Test  ·  0 events  ·  0.0s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::saved_macro_row_text(summarize(macro_with_delays("Test", c.delays))),
              QString::fromUtf8(c.text));
  // An event without a delay counts, with none.
  SavedMacro m = macro_with_delays("Odd", {400});
  m.events.push_back(std::make_shared<EventRecord>(nlohmann::ordered_json{{"type", "click"}}));
  EXPECT_EQ(ui::saved_macro_row_text(summarize(m)), QString::fromUtf8("Odd  ·  2 events  ·  0.4s"));
}

TEST(SavedMacrosOverlay, ListHeightFollowsTheNumberOfMacros) {
  auto app = make_app();
  struct Case {
    int macros;
    int height;
  };
  for (const Case c : {Case{0, 0}, Case{1, 48}, Case{3, 144}, Case{6, 260}, Case{9, 260}}) {
    clear_macros();
    for (int i = 0; i < c.macros; ++i)
      save_macro(macro_with_delays("m" + std::to_string(i), {100}));
    peer(app).overlays().show_macros_overlay();
    settle();
    auto open = open_overlays(*app);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->title(), "Saved Macros");
    auto* list = app->findChild<ui::ScrollFrame*>("macros_list");
    auto* none = app->findChild<ui::KitLabel*>("no_macros");
    if (c.macros == 0) {
      EXPECT_EQ(list, nullptr);
      ASSERT_NE(none, nullptr);
      EXPECT_EQ(none->text(), "No saved macros");
      EXPECT_EQ(none->text_color(), QColor("#999999"));
      continue;
    }
    ASSERT_NE(list, nullptr) << c.macros;
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(list->height(), c.height) << c.macros;
    EXPECT_EQ(list->findChildren<ui::KitButton*>("macro_delete").size(),
              static_cast<std::size_t>(c.macros));
    spin(20);
    const bool scrolls = list->verticalScrollBar()->maximum() > 0;
    EXPECT_EQ(scrolls, c.macros * 32 > c.height) << c.macros;
  }
  clear_macros();
}

TEST(SavedMacrosOverlay, DeleteReadsTheListAnewAndKeepsTheLoadedEvents) {
  clear_macros();
  auto app = make_app();
  save_macro(
      macro_with_delays("Test", {300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 150}));
  save_macro(macro_with_delays("Other", {10}));
  peer(app).run().set_loaded_events(macro_with_delays("Loaded", {5, 6}).events);
  int deleted = 0;
  QObject::connect(&peer(app).overlays(), &ui::OverlayHost::macro_deleted, [&] { ++deleted; });

  peer(app).overlays().show_macros_overlay();
  auto rows = app->findChildren<ui::KitLabel*>("macro_row_text");
  ASSERT_EQ(rows.size(), 2u);
  QStringList texts;
  for (auto* r : rows) texts << r->text();
  EXPECT_TRUE(texts.contains(QString::fromUtf8("Test  ·  12 events  ·  3.5s")))
      << texts.join("|").toStdString();

  ui::KitButton* del = nullptr;
  for (auto* b : app->findChildren<ui::KitButton*>("macro_delete"))
    if (b->accessibleName() == "Delete Test") del = b;
  ASSERT_NE(del, nullptr);
  real_click(del);
  settle();
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(fs::exists(macro_dir() / "Test.json"));
  auto open = open_overlays(*app);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]->title(), "Saved Macros");
  rows = app->findChildren<ui::KitLabel*>("macro_row_text");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->text(), QString::fromUtf8("Other  ·  1 events  ·  0.0s"));
  EXPECT_EQ(peer(app).run().loaded_events().size(), 2u) << "the loaded macro stays loaded";

  // The last one: "No saved macros".
  real_click(app->findChild<ui::KitButton*>("macro_delete"));
  settle();
  EXPECT_EQ(deleted, 2);
  EXPECT_NE(app->findChild<ui::KitLabel*>("no_macros"), nullptr);
  EXPECT_EQ(open_overlays(*app).size(), 1u);
}

TEST(SavedMacrosOverlay, AFailedDeleteIsShownInTheList) {
  clear_macros();
  auto app = make_app();
  save_macro(macro_with_delays("Kept", {10}));
  // A folder where the file should be: removing it fails, for root too.
  fs::create_directories(macro_dir() / "Stuck.json" / "inside");
  peer(app).overlays().show_macros_overlay();
  peer(app).overlays().delete_macro_and_refresh("Stuck", macro_dir() / "Stuck.json");
  settle();
  auto* error = app->findChild<ui::KitLabel*>("macros_error");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text().contains("Stuck")) << error->text().toStdString();
  EXPECT_EQ(app->findChildren<ui::KitLabel*>("macro_row_text").size(), 1u);
  // The next opening starts clean.
  peer(app).overlays().show_macros_overlay();
  settle();
  EXPECT_EQ(app->findChild<ui::KitLabel*>("macros_error"), nullptr);
  clear_macros();
}

// ---------------------------------------------------------------- theme

class ThemeOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = make_app();
    real_click(button(*app_, "theme_button"));
    theme_ = peer(app_).overlays().theme_overlay();
    ASSERT_NE(theme_, nullptr);
    QObject::connect(&peer(app_).theme(), &ui::Theme::changed,
                     [this] { picks_.push_back(peer(app_).theme().accent()); });
  }
  void TearDown() override {
    app_->close();
    app_.reset();
    recolor_theme(DEFAULT_ACCENT);
  }

  std::string accent() const { return peer(app_).cfg().accent_color; }

  // What the window shows for the accent, read back from its widgets.
  void expect_window_accent(Rgb a) {
    const auto [fill, hover] = glass_colors(a);
    auto* help = app_->findChild<ui::KitButton*>("help_button");
    SCOPED_TRACE(format_color(a));
    EXPECT_EQ(help->fill(), qc(fill));
    EXPECT_EQ(help->hover(), qc(hover));
    EXPECT_EQ(help->border_color(), qc(a));
    EXPECT_EQ(run_button(*app_)->fill(), qc(fill));
    EXPECT_EQ(peer(app_).overlays().pick_button()->fill(), qc(fill));
    EXPECT_EQ(peer(app_).overlays().pick_button()->border_color(), qc(a));
    auto* radio = app_->findChild<ui::KitRadioButton*>("repeat_fixed");
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->accent(), qc(a));
    EXPECT_EQ(radio->accent_hover(), qc(darken(a)));
  }

  std::unique_ptr<App> app_;
  ui::ThemeOverlay* theme_ = nullptr;
  std::vector<Rgb> picks_;
};

TEST_F(ThemeOverlayTest, SwatchesShowTheHarmonisedPresetsInRowsOf773) {
  ASSERT_EQ(theme_->swatches().size(), 17u);
  EXPECT_EQ(theme_->hex_field()->text(), "#e0ae5f");
  EXPECT_EQ(theme_->preview()->fill(), QColor("#e0ae5f"));
  EXPECT_FALSE(theme_->preview()->isEnabled());
  const char* swatch_colors[] = {"#e0ae5f", "#8fa671", "#d9c6a0", "#1f6aa5", "#3893dc", "#20a3b4",
                                 "#1b988c", "#4caf50", "#8bc34a", "#cddc39", "#daae2c", "#d99126",
                                 "#de6843", "#df554b", "#da2d68", "#9c27b0", "#673ab7"};
  auto swatch_color = [&](std::size_t i) { return *parse_color(swatch_colors[i]); };
  std::vector<int> tops;
  for (std::size_t i = 0; i < 17; ++i) {
    ui::KitButton* s = theme_->swatches()[i];
    EXPECT_EQ(s->fill(), QColor(swatch_colors[i])) << i;
    EXPECT_EQ(s->hover(), qc(darken(swatch_color(i)))) << i;
    EXPECT_EQ(s->size(), QSize(28, 28));
    EXPECT_EQ(s->radius(), 6);
    EXPECT_TRUE(s->accessibleName().contains(swatch_colors[i]))
        << s->accessibleName().toStdString();
    tops.push_back(s->mapTo(theme_, QPoint()).y());
  }
  for (int i : {1, 6}) EXPECT_EQ(tops[i], tops[0]);
  for (int i : {7, 13}) EXPECT_GT(tops[i], tops[0]);
  EXPECT_EQ(tops[14], tops[16]);
  EXPECT_GT(tops[14], tops[7]);
}

TEST_F(ThemeOverlayTest, DefaultAccentKeepsTheReferencePalette) {
  real_click(theme_->swatches()[3]);
  real_click(theme_->swatches()[0]);
  EXPECT_EQ(accent(), "#e0ae5f");
  const Palette& ref = reference_palette();
  const Palette& now = palette();
  EXPECT_EQ(now.bg, "#232d17"_rgb);
  EXPECT_EQ(now.card_fill, "#515f40"_rgb);
  for (auto role : {&Palette::bg, &Palette::bg_mid, &Palette::blob_gold, &Palette::card_fill,
                    &Palette::border, &Palette::border_strong, &Palette::subtle, &Palette::tint_top,
                    &Palette::tint_bottom, &Palette::entry_fill})
    EXPECT_EQ(qc(now.*role), qc(ref.*role));
  const auto [fill, hover] = glass_colors("#e0ae5f"_rgb);
  EXPECT_EQ(fill, "#988650"_rgb);
  EXPECT_EQ(hover, "#c39e59"_rgb);
  EXPECT_EQ(darken("#e0ae5f"_rgb), "#ae874a"_rgb);
  expect_window_accent("#e0ae5f"_rgb);
}

TEST_F(ThemeOverlayTest, APickRethemesEveryPartOfTheWindow) {
  const QImage before = peer(app_).backdrop().image();
  const QColor overlay_fill = *theme_->fill();
  real_click(theme_->swatches()[3]);  // #1f6aa5
  // Once for the pick, once more through the hex field.
  EXPECT_EQ(picks_, (std::vector<Rgb>{"#1f6aa5"_rgb, "#1f6aa5"_rgb}));
  EXPECT_EQ(accent(), "#1f6aa5");
  EXPECT_EQ(theme_->hex_field()->text(), "#1f6aa5");
  EXPECT_EQ(theme_->preview()->fill(), QColor("#1f6aa5"));

  const Palette& p = palette();
  const std::vector<Rgb> expected = {"#1d172d"_rgb, "#33294a"_rgb, "#4b8dc7"_rgb, "#49405f"_rgb,
                                     "#68637e"_rgb, "#8a84a1"_rgb, "#7d7a92"_rgb, "#7f71a6"_rgb,
                                     "#a0bdd9"_rgb, "#2d283d"_rgb};
  const std::vector<Rgb> got = {p.bg,          p.bg_mid,        p.blob_gold, p.card_fill,
                                p.border,      p.border_strong, p.subtle,    p.tint_top,
                                p.tint_bottom, p.entry_fill};
  EXPECT_EQ(got, expected);
  const auto [fill, hover] = glass_colors("#1f6aa5"_rgb);
  EXPECT_EQ(fill, "#345582"_rgb);
  EXPECT_EQ(hover, "#276297"_rgb);
  EXPECT_EQ(darken("#1f6aa5"_rgb), "#185280"_rgb);
  expect_window_accent("#1f6aa5"_rgb);

  // The window, the backdrop, the cards and the entries follow the palette.
  EXPECT_EQ(app_->palette().color(QPalette::Window), QColor("#1d172d"));
  EXPECT_EQ(peer(app_).canvas().content()->background(), QColor("#1d172d"));
  EXPECT_NE(peer(app_).backdrop().image(), before) << "the backdrop was rebuilt";
  for (auto* card : test::glass_cards(*app_)) EXPECT_EQ(card->border_color(), QColor("#68637e"));
  int entries = 0;
  for (auto* entry : app_->findChildren<ui::KitEntry*>()) {
    if (!ui::themed_entry(entry)) continue;
    ++entries;
    EXPECT_EQ(entry->fill(), QColor("#2d283d"));
  }
  EXPECT_GT(entries, 0);
  // The overlay itself keeps the colours it opened with, its field too.
  EXPECT_EQ(*theme_->fill(), overlay_fill);
  EXPECT_EQ(theme_->hex_field()->fill(), QColor("#343d28"));

  // Written with the other settings when the window closes.
  app_->close();
  EXPECT_EQ(load_config().accent_color, "#1f6aa5");
}

TEST_F(ThemeOverlayTest, HexFieldRules) {
  // Valid colours are typed key by key (only the last key completes one);
  // the rest arrive in one write, as a paste does.
  struct Case {
    const char* typed;
    const char* accent;  // after typing; "" = unchanged
  };
  const Case cases[] = {
      {"#808080", "#996767"},  // grey has hue 0
      {"#FFC107", "#daae2c"},
      {"#9C27B0", "#9c27b0"},
      {"  #1f6aa5 ", "#1f6aa5"},
      {"e0ae5f", "#e0ae5f"},  // no "#": applied, the field keeps the text
      {"#12345", ""},
      {"#1234567", ""},
      {"#+12345", ""},
      {"#12 345", ""},
      {"#-12345", ""},
      {"", ""},
      {"   ", ""},
      {"#gggggg", ""},
  };
  for (const Case& c : cases) {
    peer(app_).cfg().accent_color = "#673ab7";
    peer(app_).theme().apply_accent("#673ab7"_rgb);
    picks_.clear();
    clear_field(theme_->hex_field());
    if (*c.accent)
      type_into(theme_->hex_field(), QString::fromLatin1(c.typed));
    else
      theme_->hex_field()->setText(QString::fromLatin1(c.typed));
    EXPECT_EQ(theme_->hex_field()->text(), QString::fromLatin1(c.typed)) << "never rewritten";
    const std::string want = *c.accent ? c.accent : "#673ab7";
    EXPECT_EQ(accent(), want) << c.typed;
    if (*c.accent) {
      EXPECT_EQ(theme_->preview()->fill(), QColor(c.accent)) << c.typed;
      expect_window_accent(*parse_color(c.accent));
    } else {
      EXPECT_TRUE(picks_.empty()) << c.typed;
    }
  }
}

QColorDialog* chooser(App& app) {
  QColorDialog* d = nullptr;
  wait_until([&] {
    d = app.findChild<QColorDialog*>();
    return d && d->isVisible();
  });
  return d;
}

TEST_F(ThemeOverlayTest, ChooserPickIsHarmonisedTwice) {
  real_click(theme_->pick_button());
  QColorDialog* d = chooser(*app_);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "Choose accent color");
  EXPECT_EQ(d->parentWidget(), app_.get()) << "owned by the window";
  EXPECT_EQ(d->currentColor(), QColor("#e0ae5f")) << "starts at the field's colour";
  d->setCurrentColor(QColor("#ebba41"));
  d->accept();
  spin(20);
  EXPECT_EQ(picks_, (std::vector<Rgb>{"#e0b54c"_rgb, "#dfb54d"_rgb}));
  EXPECT_EQ(accent(), "#dfb54d");
  EXPECT_EQ(theme_->hex_field()->text(), "#e0b54c");
  EXPECT_EQ(theme_->preview()->fill(), QColor("#dfb54d"));
  expect_window_accent("#dfb54d"_rgb);

  // A field without a usable colour starts the chooser at the accent;
  // cancelling changes nothing.
  picks_.clear();
  clear_field(theme_->hex_field());
  type_into(theme_->hex_field(), "zz");
  theme_->open_os_picker();
  d = chooser(*app_);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->currentColor(), QColor("#dfb54d"));
  d->setCurrentColor(QColor("#00ff00"));
  d->reject();
  spin(20);
  EXPECT_TRUE(picks_.empty());
  EXPECT_EQ(accent(), "#dfb54d");
}

class ThemeDuringRunTest : public test::AppWindowTest {};

TEST_F(ThemeDuringRunTest, RunButtonStaysRedAndTakesTheNewAccentWhenStopped) {
  open();
  peer(app_).choose_action(ActionKind::Click);
  peer(app_).choose_repeat(RepeatMode::Infinite);
  peer(app_).cfg().interval_ms = 60000;
  test::interval_entry(*app_)->setText("60000");
  spin(50);
  app_->toggle();
  ASSERT_TRUE(wait_until([&] { return peer(app_).runner().running(); }));
  ASSERT_EQ(run_button(*app_)->fill(), qc(RED));

  peer(app_).overlays().show_theme_overlay(peer(app_).cfg());
  peer(app_).overlays().theme_overlay()->pick_preset("#1f6aa5"_rgb);
  EXPECT_EQ(run_button(*app_)->fill(), qc(RED));
  EXPECT_EQ(run_button(*app_)->hover(), qc(RED_HOVER));
  EXPECT_EQ(peer(app_).overlays().pick_button()->fill(), QColor("#345582"));

  peer(app_).do_toggle();  // stop
  EXPECT_FALSE(peer(app_).runner().running());
  EXPECT_EQ(run_button(*app_)->fill(), QColor("#345582"));
  EXPECT_EQ(run_button(*app_)->hover(), QColor("#276297"));
  EXPECT_EQ(run_button(*app_)->border_color(), QColor("#1f6aa5"));
  recolor_theme(DEFAULT_ACCENT);
}

// For a look by eye: the three overlays and the window after three presets,
// in /tmp/corvalt_overlays/.
TEST(Overlays, DISABLED_Screenshots) {
  const fs::path dir = "/tmp/corvalt_overlays";
  fs::create_directories(dir);
  auto app = make_app();
  save_macro(
      macro_with_delays("Test", {300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 150}));
  save_macro(macro_with_delays("Morning routine", {1000, 250}));
  save_macro(macro_with_delays("Quick", {150}));
  spin(300);
  auto shot = [&](const char* name) {
    spin(200);
    app->grab().save(QString::fromStdString((dir / name).string()));
  };
  peer(app).overlays().show_help();
  shot("help.png");
  peer(app).overlays().show_macros_overlay();
  shot("macros.png");
  peer(app).overlays().show_theme_overlay(peer(app).cfg());
  shot("theme.png");
  for (int i : {3, 14, 7}) {
    peer(app).overlays().show_theme_overlay(peer(app).cfg());
    real_click(peer(app).overlays().theme_overlay()->swatches()[i]);
    shot(("theme_" + std::to_string(i) + ".png").c_str());
    peer(app).overlays().close_overlay();
    shot(("window_" + std::to_string(i) + ".png").c_str());
  }
  clear_macros();
  recolor_theme(DEFAULT_ACCENT);
}

}  // namespace
}  // namespace corvalt
