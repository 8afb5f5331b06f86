#include "ui/overlays/theme_overlay.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <optional>

#include "theme/color_text.h"
#include "theme/recolor.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/qcolor.h"

namespace corvalt::ui {

namespace {

// The colour in the hex field's text: six hexadecimal digits after
// trimming, with or without "#".
std::optional<Rgb> hex_color(const QString& text) {
  return parse_color(text.trimmed().toStdString());
}

QString hex_text(Rgb color) {
  return QString::fromStdString(format_color(color));
}

void style_swatch(KitButton* swatch, Rgb color) {
  swatch->set_colors(qcolor(color), qcolor(color));
}

}  // namespace

const std::array<AccentPreset, 17> PRESET_COLORS = {{
    {Rgb::hex(0xe0ae5f), "Gold"},
    {Rgb::hex(0x8fa671), "Sage"},
    {Rgb::hex(0xd9c6a0), "Sand"},
    {Rgb::hex(0x1f6aa5), "Denim"},
    {Rgb::hex(0x2196F3), "Blue"},
    {Rgb::hex(0x00BCD4), "Cyan"},
    {Rgb::hex(0x009688), "Teal"},
    {Rgb::hex(0x4CAF50), "Green"},
    {Rgb::hex(0x8BC34A), "Light green"},
    {Rgb::hex(0xCDDC39), "Lime"},
    {Rgb::hex(0xFFC107), "Amber"},
    {Rgb::hex(0xFF9800), "Orange"},
    {Rgb::hex(0xFF5722), "Deep orange"},
    {Rgb::hex(0xF44336), "Red"},
    {Rgb::hex(0xE91E63), "Pink"},
    {Rgb::hex(0x9C27B0), "Purple"},
    {Rgb::hex(0x673AB7), "Deep purple"},
}};

ThemeOverlay::ThemeOverlay(QWidget* window, const std::string& accent_setting)
    : OverlayFrame("Theme", window),
      window_(window),
      accent_(hex_color(QString::fromStdString(accent_setting)).value_or(DEFAULT_ACCENT)) {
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
    const Rgb color = harmonize_accent(PRESET_COLORS[i].color);
    auto* swatch = new KitButton(QString(), grid_frame);
    swatch->setObjectName("swatch");
    swatch->setAccessibleName(
        QStringLiteral("%1 accent, %2")
            .arg(QString::fromLatin1(PRESET_COLORS[i].name), hex_text(color)));
    swatch->setToolTip(hex_text(color));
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
  hex_->setText(QString::fromStdString(accent_setting));
  hex_label->setBuddy(hex_);
  preview_ = new KitButton(QString(), hex_row);
  preview_->setObjectName("accent_preview");
  preview_->setAccessibleName("Accent preview");
  preview_->setFixedSize(28, 28);
  preview_->set_radius(6);
  preview_->setEnabled(false);
  style_swatch(preview_, accent_);
  pick_btn_ = new KitButton("Pick...", hex_row);
  pick_btn_->setObjectName("accent_pick");
  pick_btn_->setAccessibleName("Pick accent color");
  pick_btn_->setFixedWidth(64);
  apply_accent(accent_);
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

void ThemeOverlay::pick_preset(Rgb color) {
  accent_ = color;
  emit accent_picked(color);
  const QString text = hex_text(color);
  // The field's handler runs for every write, also one that keeps the text.
  if (hex_->text() == text)
    on_hex_changed();
  else
    hex_->setText(text);
}

void ThemeOverlay::on_hex_changed() {
  const auto color = hex_color(hex_->text());
  if (!color) return;
  const Rgb harmonized = harmonize_accent(*color);
  style_swatch(preview_, harmonized);
  accent_ = harmonized;
  emit accent_picked(harmonized);
}

void ThemeOverlay::open_os_picker() {
  if (dialog_) return;  // one chooser at a time
  // The field's text only when it is a colour string as it stands.
  const QString text = hex_->text();
  const Rgb start = text.startsWith('#') ? hex_color(text).value_or(accent_) : accent_;
  auto* dialog = new QColorDialog(qcolor(start), window_);
  dialog->setObjectName("accent_color_dialog");
  dialog->setWindowTitle("Choose accent color");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = dialog;
  // Dropped with the overlay: a chooser confirmed after the overlay went
  // picks nothing.
  connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& chosen) {
    if (chosen.isValid()) pick_preset(harmonize_accent(rgb_of(chosen)));
  });
  dialog->open();
}

void ThemeOverlay::apply_accent(Rgb accent) {
  accent_ = accent;
  const auto [fill, hover] = glass_colors(accent);
  pick_btn_->set_style(qcolor(fill), qcolor(hover), qcolor(accent), 1);
}

}  // namespace corvalt::ui
