#pragma once

// Small builders the cards share: the card itself, its title, rows, labels
// and spacers, and exclusive radio groups that span rows.

#include <QString>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace corvalt::ui {

class KitButton;
class KitLabel;
class OptionMenu;
class KitRadioButton;
class RoundedFrame;

// Makes `card` a glass card: border width 2, the card radius, a column
// layout without margins, the glass tint role, its object name and, unless
// empty, its title.
void setup_card(RoundedFrame* card, const char* object_name, const QString& title = {});
QVBoxLayout* column_of(QWidget* card);
// A transparent row layout with the given margins around its contents.
QHBoxLayout* make_row(QWidget* row, int left, int top, int right, int bottom);
// The bold title at the card's left: 12 px left and right, 8 above, 2 below.
void add_title(QWidget* card, const QString& text);
QWidget* make_spacer(QWidget* parent, int height);
KitLabel* make_label(const QString& text, QWidget* parent);
QString qs(const std::string& s);

// A label ("Button:"), 6 px, then a 110 px option menu of `values` that
// follows the accent, in `row`'s layout.
OptionMenu* add_menu_row(QWidget* row, const QString& label, const QStringList& values,
                         const char* object_name);
// A key combination label (monospace, 14, bold) and, at the row's right end,
// an 80 px "Change" button that follows the accent.
struct ComboRow {
  KitLabel* label = nullptr;
  KitButton* change = nullptr;
};
ComboRow add_combo_row(QWidget* row, QHBoxLayout* layout, const QString& combo,
                       const char* object_name, int gap_before_change, const QString& change_name);

// Radio buttons of one choice, which can sit in different rows: one button
// group keeps them exclusive and moves between them with the arrow keys.
template <typename Kind>
using RadioGroup = std::vector<std::pair<Kind, KitRadioButton*>>;
QButtonGroup* make_radio_group(QWidget* owner);
// Checks `checked` (nullptr: none) and unchecks the other buttons.
void check_radio(const std::vector<KitRadioButton*>& radios, KitRadioButton* checked);
template <typename Kind>
void sync_radios(const RadioGroup<Kind>& radios, Kind value) {
  std::vector<KitRadioButton*> all;
  KitRadioButton* checked = nullptr;
  for (const auto& [v, radio] : radios) {
    all.push_back(radio);
    if (v == value) checked = radio;
  }
  check_radio(all, checked);
}

// A combination's "Change" button reads "Cancel" while a capture runs for it.
void show_change_button(KitButton* change, bool capturing, const QString& change_name);

// What a combination label shows while a capture runs for it.
QString capture_prompt();

// Widgets made after their window join its Tab chain at the end: puts those
// inside `holder`, which was made with the window, in its place, in the
// order they were made, as if they had been made with it.
void place_in_tab_chain(QWidget* holder);

// "Menlo" on macOS, "Consolas" on Windows, "monospace" elsewhere.
QString mono_font_family();

}  // namespace corvalt::ui
