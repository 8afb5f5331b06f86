// Draws the two logo images: a "Corvalt" wordmark beside a small mark (a
// pointer inside a repeat arc), at twice the size the header shows them
// (350 x 45), on a transparent background; and the application icon in
// every size of the hicolor theme (icons/hicolor/NxN/apps/corvalt.png).
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QTransform>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWidth = 700;
constexpr int kHeight = 90;

struct Colors {
  QColor text;
  QColor mark;
  QColor pointer;
};

QPainterPath wordmark_path() {
  QFont font("DejaVu Sans");
  font.setPixelSize(60);
  font.setWeight(QFont::Bold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  QPainterPath path;
  path.addText(0, 0, font, QStringLiteral("Corvalt"));
  return path;
}

// A mark of diameter d centred at c: an open ring whose end carries an arrow
// head (the repeat), with a mouse pointer in the middle.
void draw_mark(QPainter& p, QPointF c, qreal d, const Colors& colors, qreal boost = 1.0) {
  const qreal r = d / 2 - 5;
  const qreal stroke = 7 * boost;
  // Arc from 120 deg round to 60 deg (Qt angles: counter-clockwise from 3 o'clock).
  const qreal start = 115, span = -300;
  QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);
  QPen pen(colors.mark, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  QPainterPath arc;
  arc.arcMoveTo(ring, start);
  arc.arcTo(ring, start, span);
  p.drawPath(arc);

  // Arrow head at the arc's end, pointing along the direction of travel.
  const qreal end = (start + span) * M_PI / 180.0;
  const QPointF tip(c.x() + r * std::cos(end), c.y() - r * std::sin(end));
  // Clockwise travel: the tangent is (sin, cos) in screen coordinates.
  const QPointF dir(std::sin(end), std::cos(end));
  const QPointF normal(-dir.y(), dir.x());
  const qreal head = 11;
  QPainterPath arrow;
  arrow.moveTo(tip + dir * head);
  arrow.lineTo(tip - dir * (head * 0.35) + normal * head);
  arrow.lineTo(tip - dir * (head * 0.35) - normal * head);
  arrow.closeSubpath();
  p.setPen(QPen(colors.mark, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(colors.mark);
  p.drawPath(arrow);

  // Pointer: the classic arrow cursor, tilted a little, centred in the ring.
  QPainterPath cursor;
  const QPointF pts[] = {{0, 0}, {0, 30}, {7.5, 23}, {12.5, 34}, {17, 32}, {12, 21.5}, {22, 21.5}};
  cursor.moveTo(pts[0]);
  for (int i = 1; i < 7; ++i) cursor.lineTo(pts[i]);
  cursor.closeSubpath();
  QTransform t;
  t.translate(c.x() - 8.5, c.y() - 17.5);
  p.setPen(QPen(colors.pointer, 2.2 * boost, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(colors.pointer);
  p.drawPath(t.map(cursor));
}

QImage render(const Colors& colors) {
  QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);

  const qreal mark_d = 78;
  const qreal gap = 20;
  QPainterPath word = wordmark_path();
  const QRectF wb = word.boundingRect();
  const qreal total = mark_d + gap + wb.width();
  const qreal left = (kWidth - total) / 2;

  draw_mark(p, QPointF(left + mark_d / 2, kHeight / 2.0), mark_d, colors);

  // Centre the cap height and the descender-free body on the image's middle.
  const qreal x = left + mark_d + gap - wb.left();
  const qreal y = kHeight / 2.0 - (wb.top() + wb.bottom()) / 2.0;
  p.setPen(Qt::NoPen);
  p.setBrush(colors.text);
  p.drawPath(word.translated(x, y));
  return img;
}

// The application icon: the mark on a rounded dark square, drawn at the
// size it is shown at rather than scaled from a large image, so that small
// sizes stay sharp. Below 48 pixels the strokes grow a little, or the ring
// and the pointer would fade into the background.
QImage render_icon(const Colors& colors, QColor background, int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(size / 256.0, size / 256.0);
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  const qreal inset = size <= 24 ? 0 : 8;  // small icons use every pixel
  p.drawRoundedRect(QRectF(inset, inset, 256 - 2 * inset, 256 - 2 * inset), 52, 52);
  p.translate(128, 128);
  const qreal boost = size < 48 ? 1.0 + (48.0 - size) / 48.0 * 0.6 : 1.0;
  p.scale(1.85, 1.85);
  p.translate(1.5, 0);  // the arrow head makes the mark heavier on the left
  draw_mark(p, QPointF(0, 0), 78, colors, boost);
  return img;
}

// Every size the hicolor icon theme has a folder for, up to 512.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("assets");

  // Dark appearance: cream and gold artwork on the dark green window.
  const Colors dark{QColor("#FBF6EA"), QColor("#E0AE5F"), QColor("#FBF6EA")};
  // Light appearance: deep green and a darker gold on a light window.
  const Colors light{QColor("#232D17"), QColor("#A8782F"), QColor("#232D17")};

  bool ok = render(dark).save(dir + "/logoDark.png");
  ok = render(light).save(dir + "/logoLight.png") && ok;
  for (const int size : kIconSizes) {
    const QString folder = QStringLiteral("%1/icons/hicolor/%2x%2/apps").arg(dir).arg(size);
    ok = QDir().mkpath(folder) && ok;
    ok = render_icon(dark, QColor("#232D17"), size).save(folder + "/corvalt.png") && ok;
  }
  if (!ok) std::fprintf(stderr, "cannot write the logos into %s\n", qPrintable(dir));
  return ok ? 0 : 1;
}
