// Samples a logo down to the size the window shows it at on a screen of
// ratio 1, the way the window itself would (decoded, premultiplied as a
// pixmap holds it, smooth scaling), and writes the pixels raw, so that a
// start shows the logo without decoding a PNG:
//   sample_logo IN.png WIDTH HEIGHT OUT
// OUT holds the width and the height as two 32-bit numbers in the machine's
// order, then the rows of QImage::Format_ARGB32_Premultiplied pixels.
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: sample_logo IN.png WIDTH HEIGHT OUT\n");
    return 2;
  }
  QImageReader reader(QString::fromLocal8Bit(argv[1]), "png");
  reader.setAutoDetectImageFormat(false);
  const QImage source = reader.read();
  const QSize box(QString(argv[2]).toInt(), QString(argv[3]).toInt());
  if (source.isNull() || box.isEmpty()) {
    std::fprintf(stderr, "sample_logo: cannot read %s\n", argv[1]);
    return 1;
  }
  const QImage sampled = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                             .scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QFile out(QString::fromLocal8Bit(argv[4]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "sample_logo: cannot write %s\n", argv[4]);
    return 1;
  }
  const std::uint32_t size[2] = {static_cast<std::uint32_t>(sampled.width()),
                                 static_cast<std::uint32_t>(sampled.height())};
  bool ok = out.write(reinterpret_cast<const char*>(size), sizeof size) == sizeof size;
  for (int y = 0; y < sampled.height() && ok; ++y)
    ok = out.write(reinterpret_cast<const char*>(sampled.constScanLine(y)), sampled.width() * 4) ==
         sampled.width() * 4;
  if (!ok || !out.flush()) {
    std::fprintf(stderr, "sample_logo: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
