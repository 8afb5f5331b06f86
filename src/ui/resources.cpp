#include "ui/resources.h"

namespace corvalt {

QString resource_path(const QString& relative) {
  // The assets are compiled into the program (qt_add_resources).
  return QStringLiteral(":/") + relative;
}

}  // namespace corvalt
