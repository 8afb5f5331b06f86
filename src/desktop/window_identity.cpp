#include "desktop/window_identity.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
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
  // Decoded as PNG outright: a file added by name, or read without its
  // format fixed, is first offered to every image format plugin, which loads
  // them all at start-up.
  QIcon icon;
  for (const int size : kSizes) {
    QImageReader reader(QStringLiteral(":/assets/icons/hicolor/%1x%1/apps/corvalt.png").arg(size),
                        "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace corvalt::desktop
