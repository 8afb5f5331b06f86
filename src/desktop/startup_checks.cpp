#include "desktop/startup_checks.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QString>
#include <QStringList>
#include <cstdlib>

namespace corvalt::desktop {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::optional<std::string> force_x11_platform() {
  const std::string platform = env("QT_QPA_PLATFORM");
  if (platform.rfind("xcb", 0) == 0) return std::nullopt;
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  if (platform.empty()) return std::nullopt;
  return platform;
}

std::optional<std::string> platform_plugin_problem(const std::string& platform,
                                                   const std::string& library) {
  // The places Qt itself searches, in its order.
  QStringList dirs;
  for (const QString& d : QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH"))
                              .split(':', Qt::SkipEmptyParts))
    dirs << d;
  for (const QString& d :
       QString::fromLocal8Bit(qgetenv("QT_PLUGIN_PATH")).split(':', Qt::SkipEmptyParts))
    dirs << d + "/platforms";
  const QString system_dir = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
  dirs << system_dir;
  for (const QString& d : dirs) {
    const QString candidate = QDir(d).absoluteFilePath(QString::fromStdString(library));
    if (!QFile::exists(candidate)) continue;
    QPluginLoader loader(candidate);
    if (loader.load()) return std::nullopt;
    return "the Qt platform plugin \"" + platform + "\" cannot be loaded (" +
           loader.errorString().toStdString() + ")";
  }
  return "the Qt platform plugin \"" + platform + "\" is not installed (no " + library + " in " +
         system_dir.toStdString() + ")";
}

std::string missing_dependency_message(const std::string& what) {
  return "Missing dependency. Corvalt cannot start its window: " + what +
         "; install Corvalt's listed requirements (on Debian: apt-get install libqt6gui6).";
}

std::string platform_override_note(const std::string& replaced) {
  return "Corvalt: QT_QPA_PLATFORM=" + replaced +
         " is not used; Corvalt's window runs on the X display (xcb), where its input goes.";
}

}  // namespace corvalt::desktop
