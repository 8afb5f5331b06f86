#pragma once

// Small builders the cards share: the card itself, its title, rows, labels
// and spacers, and exclusive radio groups that span rows.

#include <QString>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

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

// Radio buttons of one choice, which can sit in different rows, kept
// exclusive by hand; a value outside the choice checks none.
using RadioGroup = std::vector<std::pair<std::string, KitRadioButton*>>;
void sync_radios(const RadioGroup& radios, const std::string& value);

// What a combination label shows while a capture runs for it.
QString capture_prompt();

// "Menlo" on macOS, "Consolas" on Windows, "monospace" elsewhere.
QString mono_font_family();

}  // namespace corvalt::ui
