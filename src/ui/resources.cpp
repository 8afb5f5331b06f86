#include "ui/resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace corvalt {

QString _resource_path(const QString& relative) {
  static const QString base = [] {
    // An installed binary lives in <prefix>/bin with its data in
    // <prefix>/share/corvalt; a build-tree binary uses the source tree.
    const QString exe_dir = QCoreApplication::applicationDirPath();
    const QString installed = QDir(exe_dir).absoluteFilePath("../share/corvalt");
    if (!exe_dir.isEmpty() && QFileInfo::exists(installed + "/assets/theme.json"))
      return QDir::cleanPath(installed);
    return QString::fromUtf8(CORVALT_SOURCE_DIR);
  }();
  return QDir(base).absoluteFilePath(relative);
}

}  // namespace corvalt
