// Entry point: check that the widget toolkit can come up, open the X11 input
// service, build the window and run the event loop until it closes.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QString>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "input/x11/x11_input_service.h"
#include "ui/app.h"

// Xlib last: its macros (Status, Bool) break Qt headers included after it.
#include <X11/Xlib.h>

namespace {

// Qt aborts the process when it cannot load its platform plugin or open the
// display, so both are checked before QApplication exists.
bool toolkit_loadable(std::string* why) {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb")) return true;  // the user's choice

  QStringList dirs;
  for (const QString& d :
       QString::fromLocal8Bit(qgetenv("QT_PLUGIN_PATH")).split(':', Qt::SkipEmptyParts))
    dirs << d;
  dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath);
  QString plugin;
  for (const QString& d : dirs) {
    const QString candidate = QDir(d).absoluteFilePath("platforms/libqxcb.so");
    if (QFile::exists(candidate)) {
      plugin = candidate;
      break;
    }
  }
  if (plugin.isEmpty()) {
    *why = "the Qt platform plugin \"xcb\" is not installed";
    return false;
  }
  QPluginLoader loader(plugin);
  if (!loader.load()) {
    *why = "the Qt platform plugin \"xcb\" cannot be loaded: " + loader.errorString().toStdString();
    return false;
  }

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    *why = name && *name ? std::string("cannot open the X display ") + name
                         : std::string("no X display is set (DISPLAY)");
    return false;
  }
  XCloseDisplay(display);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();
  // The input service speaks X11, so the window lives on the same X server.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "xcb");

  std::string why;
  if (!toolkit_loadable(&why)) {
    std::cout << "Missing dependency. The Qt widget toolkit cannot start (" << why
              << "); install the listed requirements with scripts/install-deps." << std::endl;
    return 1;
  }
  QApplication app(argc, argv);

  std::string error;
  std::shared_ptr<corvalt::InputService> input = corvalt::open_x11_input_service(nullptr, &error);
  if (!input) {
    std::cerr << "Corvalt: cannot synthesise input: " << error << std::endl;
    return 1;
  }

  auto window = std::make_unique<corvalt::App>(input);
  window->show();
  const int status = app.exec();
  window.reset();  // before the input service and the application go
  return status;
}
