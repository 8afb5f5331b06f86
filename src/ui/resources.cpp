#include "ui/resources.h"

#include <QImage>
#include <QImageReader>
#include <QResource>
#include <cstdint>
#include <cstring>

namespace corvalt {

QString resource_path(const QString& relative) {
  // The assets are compiled into the program (qt_add_resources).
  return QStringLiteral(":/") + relative;
}

QPixmap load_png(const QString& path) {
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  return QPixmap::fromImage(reader.read());
}

QPixmap load_sampled_png(const QString& path, QSize size) {
  if (!path.endsWith(QLatin1String(".png"))) return {};
  const QResource sample(path.chopped(4) +
                         QStringLiteral("-%1x%2.argb").arg(size.width()).arg(size.height()));
  if (!sample.isValid()) return {};
  const QByteArray data = sample.uncompressedData();
  std::uint32_t dims[2] = {0, 0};
  if (data.size() < static_cast<qsizetype>(sizeof dims)) return {};
  std::memcpy(dims, data.constData(), sizeof dims);
  const qsizetype pixels = static_cast<qsizetype>(dims[0]) * dims[1];
  if (dims[0] == 0 || dims[1] == 0 || dims[0] > 4096 || dims[1] > 4096 ||
      data.size() != static_cast<qsizetype>(sizeof dims) + pixels * 4)
    return {};
  const QImage image(reinterpret_cast<const uchar*>(data.constData()) + sizeof dims,
                     static_cast<int>(dims[0]), static_cast<int>(dims[1]),
                     static_cast<qsizetype>(dims[0]) * 4, QImage::Format_ARGB32_Premultiplied);
  return QPixmap::fromImage(image.copy());  // the data goes when this returns
}

}  // namespace corvalt
