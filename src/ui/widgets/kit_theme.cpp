#include "ui/widgets/kit_theme.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "theme/color_text.h"
#include "ui/widgets/qcolor.h"

namespace corvalt::ui {
namespace {

KitTheme make_defaults() {
  KitTheme t;
  t.font_family = QStringLiteral("DejaVu Sans");
  t.font_size = 13;
  t.title_size = 20;
  t.button_radius = 8;
  t.card_radius = 12;
  t.entry_radius = 6;
  t.text = QColor(0xFB, 0xF6, 0xEA);
  t.text_disabled = QColor(0x9A, 0x9F, 0x8C);
  t.entry_fill = QColor(0x34, 0x3D, 0x28);
  t.entry_border = QColor(0x74, 0x7E, 0x63);
  t.entry_text = QColor(0xFB, 0xF6, 0xEA);
  t.placeholder = QColor(0x8B, 0x92, 0x7A);
  t.scrollbar = QColor(0xA3, 0xAB, 0x91);
  t.scrollbar_hover = QColor(0xC2, 0xC8, 0xB2);
  t.menu_fill = QColor(0x2C, 0x36, 0x20);
  t.menu_text = QColor(0xFB, 0xF6, 0xEA);
  t.menu_hover = QColor(0x51, 0x5F, 0x40);
  t.button_text = QColor(0xFB, 0xF6, 0xEA);
  return t;
}

KitTheme& current() {
  static KitTheme t = default_kit_theme();
  return t;
}

// Each reader leaves the target alone unless the member exists with the right
// type, so one mistyped member costs only itself.
void read_string(const QJsonObject& o, const char* key, QString& out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isString() && !v.toString().trimmed().isEmpty()) out = v.toString();
}

void read_int(const QJsonObject& o, const char* key, int& out, int lo, int hi) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isDouble()) return;
  const double d = v.toDouble();
  if (d != static_cast<int>(d) || d < lo || d > hi) return;
  out = static_cast<int>(d);
}

void read_color(const QJsonObject& o, const char* key, QColor& out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isString()) return;
  // Only "#rrggbb": QColor would also take names and other forms.
  const std::string s = v.toString().toStdString();
  if (is_color_string(s)) out = qcolor(*parse_color(s));
}

}  // namespace

const KitTheme& default_kit_theme() {
  static const KitTheme t = make_defaults();
  return t;
}

KitTheme read_kit_theme(const QString& path) {
  KitTheme t = default_kit_theme();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return t;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
  if (!doc.isObject()) return t;
  const QJsonObject root = doc.object();

  const QJsonObject font = root.value(QLatin1String("font")).toObject();
  read_string(font, "family", t.font_family);
  read_int(font, "size", t.font_size, 4, 200);
  read_int(font, "title_size", t.title_size, 4, 200);

  const QJsonObject radius = root.value(QLatin1String("radius")).toObject();
  read_int(radius, "button", t.button_radius, 0, 100);
  read_int(radius, "card", t.card_radius, 0, 100);
  read_int(radius, "entry", t.entry_radius, 0, 100);

  const QJsonObject c = root.value(QLatin1String("colors")).toObject();
  read_color(c, "text", t.text);
  read_color(c, "text_disabled", t.text_disabled);
  read_color(c, "entry_fill", t.entry_fill);
  read_color(c, "entry_border", t.entry_border);
  read_color(c, "entry_text", t.entry_text);
  read_color(c, "placeholder", t.placeholder);
  read_color(c, "scrollbar", t.scrollbar);
  read_color(c, "scrollbar_hover", t.scrollbar_hover);
  read_color(c, "menu_fill", t.menu_fill);
  read_color(c, "menu_text", t.menu_text);
  read_color(c, "menu_hover", t.menu_hover);
  read_color(c, "button_text", t.button_text);
  return t;
}

const KitTheme& kit_theme() {
  return current();
}

void load_kit_theme(const QString& path) {
  current() = read_kit_theme(path);
}

QFont kit_font(int size, bool bold, const QString& family) {
  const KitTheme& t = kit_theme();
  QFont f(family.isEmpty() ? t.font_family : family);
  f.setPixelSize(size > 0 ? size : t.font_size);
  f.setBold(bold);
  return f;
}

}  // namespace corvalt::ui
