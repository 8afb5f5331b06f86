#include "ui/overlays/theme_overlay.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <cctype>
#include <optional>

#include "theme/colors.h"
#include "theme/recolor.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/qcolor.h"

namespace corvalt::ui {

namespace {

// "#" and six hexadecimal digits after trimming and adding a missing "#".
std::optional<std::string> hex_color(const QString& text) {
  QString t = text.trimmed();
  if (!t.startsWith('#')) t.prepend('#');
  if (t.size() != 7) return std::nullopt;
  for (int i = 1; i < 7; ++i)
    if (t[i].unicode() > 0x7f || !std::isxdigit(static_cast<unsigned char>(t[i].toLatin1())))
      return std::nullopt;
  return t.toStdString();
}

void style_swatch(KitButton* swatch, const std::string& color) {
  swatch->set_colors(qcolor(color), qcolor(color));
}

}  // namespace

const std::array<AccentPreset, 17> PRESET_COLORS = {{
    {"#e0ae5f", "Gold"},
    {"#8fa671", "Sage"},
    {"#d9c6a0", "Sand"},
    {"#1f6aa5", "Denim"},
    {"#2196F3", "Blue"},
    {"#00BCD4", "Cyan"},
    {"#009688", "Teal"},
    {"#4CAF50", "Green"},
    {"#8BC34A", "Light green"},
    {"#CDDC39", "Lime"},
    {"#FFC107", "Amber"},
    {"#FF9800", "Orange"},
    {"#FF5722", "Deep orange"},
    {"#F44336", "Red"},
    {"#E91E63", "Pink"},
    {"#9C27B0", "Purple"},
    {"#673AB7", "Deep purple"},
}};

ThemeOverlay::ThemeOverlay(QWidget* window, const std::string& accent)
    : OverlayFrame("Theme", window), window_(window), accent_(accent) {
  auto* heading = new KitLabel("Accent Color", this);
  heading->setFont(kit_font(0, true));
  add_content(heading, 20, 0, 0, 6, Qt::AlignLeft);

  auto* grid_frame = new QWidget(this);
  grid_frame->setObjectName("swatches");
  auto* grid = new QGridLayout(grid_frame);
  // 3 px on every side of every cell.
  grid->setContentsMargins(3, 3, 3, 3);
  grid->setSpacing(6);
  for (std::size_t i = 0; i < PRESET_COLORS.size(); ++i) {
    const std::string color = harmonize_accent(PRESET_COLORS[i].color);
    auto* swatch = new KitButton(QString(), grid_frame);
    swatch->setObjectName("swatch");
    swatch->setAccessibleName(
        QStringLiteral("%1 accent, %2")
            .arg(QString::fromLatin1(PRESET_COLORS[i].name), QString::fromStdString(color)));
    swatch->setToolTip(QString::fromStdString(color));
    swatch->setFixedSize(28, 28);
    swatch->set_radius(6);
    swatch->set_colors(qcolor(color), qcolor(darken(color)));
    grid->addWidget(swatch, static_cast<int>(i / 7), static_cast<int>(i % 7));
    connect(swatch, &QAbstractButton::clicked, this, [this, color] { pick_preset(color); });
    swatches_.push_back(swatch);
  }
  add_content(grid_frame, 0, 0, 0, 0, Qt::AlignHCenter);

  auto* hex_row = new QWidget(this);
  auto* row = new QHBoxLayout(hex_row);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* hex_label = new KitLabel("Hex:", hex_row);
  hex_ = new KitEntry(hex_row);
  hex_->setObjectName("hex_field");
  hex_->setAccessibleName("Accent color hex");
  hex_->setFixedWidth(90);
  hex_->set_fill(qcolor(corvalt::palette().entry_fill));
  hex_->setText(QString::fromStdString(accent));
  hex_label->setBuddy(hex_);
  preview_ = new KitButton(QString(), hex_row);
  preview_->setObjectName("accent_preview");
  preview_->setAccessibleName("Accent preview");
  preview_->setFixedSize(28, 28);
  preview_->set_radius(6);
  preview_->setEnabled(false);
  style_swatch(preview_, accent);
  pick_btn_ = new KitButton("Pick...", hex_row);
  pick_btn_->setObjectName("accent_pick");
  pick_btn_->setAccessibleName("Pick accent color");
  pick_btn_->setFixedWidth(64);
  apply_accent(accent);
  row->addWidget(hex_label);
  row->addSpacing(6);
  row->addWidget(hex_);
  row->addSpacing(8);
  row->addWidget(preview_);
  row->addSpacing(8);
  row->addWidget(pick_btn_);
  add_content(hex_row, 0, 10, 0, 0, Qt::AlignHCenter);

  // The initial text above does not count as a write.
  connect(hex_, &QLineEdit::textChanged, this, [this] { on_hex_changed(); });
  connect(pick_btn_, &QAbstractButton::clicked, this, [this] { open_os_picker(); });
}

void ThemeOverlay::pick_preset(const std::string& color) {
  accent_ = color;
  emit accent_picked(QString::fromStdString(color));
  const QString text = QString::fromStdString(color);
  // The field's handler runs for every write, also one that keeps the text.
  if (hex_->text() == text)
    on_hex_changed();
  else
    hex_->setText(text);
}

void ThemeOverlay::on_hex_changed() {
  const auto color = hex_color(hex_->text());
  if (!color) return;
  const std::string harmonized = harmonize_accent(*color);
  style_swatch(preview_, harmonized);
  accent_ = harmonized;
  emit accent_picked(QString::fromStdString(harmonized));
}

void ThemeOverlay::open_os_picker() {
  if (dialog_) return;  // one chooser at a time
  // The field's text only when it is a colour string as it stands.
  const QString text = hex_->text();
  const std::string start = text.startsWith('#') ? hex_color(text).value_or(accent_) : accent_;
  auto* dialog = new QColorDialog(qcolor(start), window_);
  dialog->setObjectName("accent_color_dialog");
  dialog->setWindowTitle("Choose accent color");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = dialog;
  // Dropped with the overlay: a chooser confirmed after the overlay went
  // picks nothing.
  connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& chosen) {
    if (chosen.isValid()) pick_preset(harmonize_accent(chosen.name().toStdString()));
  });
  dialog->open();
}

void ThemeOverlay::apply_accent(const std::string& accent) {
  accent_ = accent;
  const auto [fill, hover] = glass_colors(accent);
  pick_btn_->set_style(qcolor(fill), qcolor(hover), qcolor(accent), 1);
}

}  // namespace corvalt::ui
