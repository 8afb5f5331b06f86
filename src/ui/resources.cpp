#include "ui/resources.h"

#include <QImageReader>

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

}  // namespace corvalt
