#include "desktop/window_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QString>

namespace corvalt::desktop {

void name_application() {
  QCoreApplication::setApplicationName("Corvalt");
  QCoreApplication::setApplicationVersion(CORVALT_VERSION);
  QGuiApplication::setDesktopFileName("corvalt");
}

QtArguments::QtArguments(const char* program)
    : strings_{program ? program : "corvalt", "-name", "corvalt"} {
  for (std::string& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
  argc_ = static_cast<int>(strings_.size());
}

QIcon application_icon() {
  // _NET_WM_ICON carries every size as raw pixels, so the window gets the
  // sizes window managers draw (title bars, task switchers) and no larger.
  static constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128};
  const QString installed =
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../share/icons/hicolor");
  const QString source = QString::fromUtf8(CORVALT_SOURCE_ICON_DIR);
  for (const QString& base : {installed, source}) {
    QIcon icon;
    for (const int size : kSizes) {
      const QString file = QStringLiteral("%1/%2x%2/apps/corvalt.png").arg(base).arg(size);
      if (QFileInfo::exists(file)) icon.addFile(file, QSize(size, size));
    }
    if (!icon.isNull()) return icon;
  }
  return {};
}

}  // namespace corvalt::desktop
