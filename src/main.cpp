// Entry point: read the command line, choose the input service (GNOME's
// remote desktop on GNOME Wayland, Wayland virtual devices where the
// compositor offers them, else X11), check that
// the window can come up, make sure this is the only Corvalt of the user on that
// display, then build the window and run the event loop until it closes.
// SIGTERM, SIGINT and SIGHUP close the window the way its close button does,
// so the settings are written when the session ends too.
#include <malloc.h>

#include <QApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <csignal>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/command_line.h"
#include "desktop/signal_bridge.h"
#include "desktop/single_instance.h"
#include "desktop/startup_checks.h"
#include "desktop/window_identity.h"
#include "input/gnome/gnome_input_service.h"
#include "input/hotkey_listener.h"
#include "input/wayland/wayland_input_service.h"
#include "input/x11/x11_input_service.h"
#include "storage/config.h"
#include "storage/json_read.h"
#include "storage/macro_library.h"
#include "ui/app.h"
#include "ui/first_exposure.h"

namespace {

using namespace corvalt;

// The hotkey as the settings file has it, read without touching any file.
std::string current_hotkey_text() {
  for (const auto& path : {save_path(), old_save_path()}) {
    if (auto text = read_text_file(path)) return format_hotkey(config_from_text(*text).hotkey);
  }
  return format_hotkey(Config{}.hotkey);
}

// Handles --help, --version, the commands and bad arguments; the exit status when the
// program should end here.
std::optional<int> answer_command_line(const std::vector<std::string>& args) {
  const auto parsed = client::parse_command_line(args);
  switch (parsed.request) {
    case client::CommandLineRequest::Run:
      return std::nullopt;
    case client::CommandLineRequest::Help:
      std::cout << client::help_text(save_path().string(), macro_dir().string() + "/",
                                     current_hotkey_text());
      return 0;
    case client::CommandLineRequest::Version:
      std::cout << client::version_text() << "\n";
      return 0;
    case client::CommandLineRequest::Command:
      // Only a line to the running instance: no display, no toolkit.
      return client::run_instance_command(parsed.command, std::cout, std::cerr);
    case client::CommandLineRequest::Invalid:
      std::cerr << "corvalt: " << parsed.problem << "\n"
                << client::usage_line() << "\n"
                << "Try 'corvalt --help' for more information.\n";
      return 2;
  }
  return 2;
}

// The program's one window, found among the top-level widgets.
App* main_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* app = qobject_cast<App*>(w)) return app;
  return nullptr;
}

// The icon of every window of the program. The main window gets it after its
// first frame, since decoding its seven sizes would only hold that frame
// back and window managers take an icon set later; a box shown before the
// window gets it first.
void set_application_icon() {
  static bool set = false;
  if (set) return;
  set = true;
  QApplication::setWindowIcon(desktop::application_icon());
}

// Fills the toolkit's font database (fontconfig's configuration and font
// list, the largest single cost of a start) on a thread of its own while the
// window's first parts are built; the window's first text waits for it under
// the database's own lock (every QFontDatabase function is thread-safe).
// Started once the QApplication exists, since the first thread to use Qt
// becomes its main thread; joined before the QApplication goes.
class FontDatabaseFill {
 public:
  FontDatabaseFill() : thread_([] { QFontDatabase::families(); }) {}
  ~FontDatabaseFill() { thread_.join(); }
  FontDatabaseFill(const FontDatabaseFill&) = delete;
  FontDatabaseFill& operator=(const FontDatabaseFill&) = delete;

 private:
  std::thread thread_;
};

// Set once the window has been shown.
bool window_opened = false;
// The input service, once open; it knows how to bring a window to the front.
InputService* input_service = nullptr;

// Another start asked for the window: bring it back from the task bar and
// to the front. A window that is still being built opens at the front
// anyway; false while the window is closing.
bool show_main_window() {
  App* window = main_window();
  if (!window || !window_opened) return true;
  if (!window->isVisible()) return false;
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
  if (input_service) input_service->activate_window(window->winId());
  return true;
}

// A termination signal: close as the window manager's close request would,
// so the run stops and the settings are written. Menus and dialogs go first:
// a dialog left open would keep the program running after the window closed.
bool close_requested = false;

void close_from_signal() {
  App* window = main_window();
  if (!window || !window_opened) {  // still being built: close once it is shown
    close_requested = true;
    return;
  }
  if (!window->isVisible()) return;  // already closing
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (modal == window || !modal->close()) break;
  }
  window->close_for_signal();
}

// GNOME input: the portal's restore token beside the settings, and a word
// to the user before the portal's dialog comes up.
GnomeInputOptions gnome_options() {
  GnomeInputOptions options;
  options.portal.token_file = save_path().parent_path() / "remote-desktop-token";
  options.portal.before_asking = [](bool kept) {
    set_application_icon();
    QMessageBox box(
        QMessageBox::Information, "Corvalt",
        QString("Corvalt clicks and types through GNOME's remote desktop. GNOME now asks "
                "you to allow it to control the keyboard and pointer.\n\n") +
            (kept ? "GNOME remembers the answer: it asks only this once."
                  : "This GNOME does not remember the answer: it asks at every start of "
                    "Corvalt."),
        QMessageBox::Ok);
    box.setObjectName("gnomeApprovalNotice");
    box.exec();
  };
  return options;
}

void show_gnome_fallback(QWidget* window, const std::string& reason) {
  set_application_icon();
  auto* box = new QMessageBox(
      QMessageBox::Warning, "Corvalt",
      "Corvalt cannot use GNOME's remote desktop: " + QString::fromStdString(reason) +
          "\n\nIts clicks and keys reach only X11 (XWayland) applications.",
      QMessageBox::Close, window);
  box->setObjectName("gnomeFallbackNotice");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

// A box that says why the program ends here. Nobody may be there to press
// Close: a termination signal closes the box as well, and the program ends.
void show_failure_box(desktop::SignalBridge& bridge, const QString& title, const QString& text) {
  set_application_icon();
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Close);
  QObject::connect(&bridge, &desktop::SignalBridge::received, &box,
                   [&box](int) { box.done(QMessageBox::Close); });
  box.exec();
}

}  // namespace

int main(int argc, char** argv) {
  prepare_x11_threads();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string input_problem;
  const auto input_choice = client::take_input_choice(args, &input_problem);
  if (!input_problem.empty()) {
    std::cerr << "corvalt: " << input_problem << "\n"
              << client::usage_line() << "\n"
              << "Try 'corvalt --help' for more information.\n";
    return 2;
  }
  if (const auto status = answer_command_line(args)) return *status;

  // GNOME's remote desktop on GNOME Wayland (opened once the toolkit is up:
  // the portal may ask the user first); Wayland input where the compositor
  // offers a virtual pointer and keyboard (or where it is asked for); X11
  // otherwise.
  bool gnome_wanted = input_choice == client::InputChoice::Gnome ||
                      (input_choice == client::InputChoice::Automatic && gnome_wayland_session());
  if (gnome_wanted) {
    if (const auto problem = gnome_display_problem()) {
      std::cerr << "Corvalt: cannot use GNOME input: " << *problem << std::endl;
      if (input_choice == client::InputChoice::Gnome) return 1;
      gnome_wanted = false;
    }
  }
  std::shared_ptr<InputService> input;
  const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
  if (!gnome_wanted &&
      (input_choice == client::InputChoice::Wayland ||
       (input_choice == client::InputChoice::Automatic && wayland_display && *wayland_display))) {
    std::string error;
    input = open_wayland_input_service(nullptr, &error);
    if (!input && input_choice == client::InputChoice::Wayland) {
      std::cerr << "Corvalt: cannot use Wayland input: " << error << std::endl;
      return 1;
    }
  }
  // With Wayland input and no XWayland the window is a native Wayland
  // client; otherwise it lives on the X display, where X11 input goes.
  const char* x_display = std::getenv("DISPLAY");
  const bool native_wayland = (input || gnome_wanted) && !(x_display && *x_display);

  // Qt aborts the process when the platform plugin or the display is
  // missing, so both are checked first and reported in one line.
  std::optional<std::string> replaced_platform;
  std::unique_ptr<X11DisplayCheck> display_check;
  if (native_wayland) {
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    if (const auto problem =
            desktop::platform_plugin_problem("wayland", "libqwayland-generic.so")) {
      std::cout << desktop::missing_dependency_message(*problem) << std::endl;
      return 1;
    }
  } else {
    replaced_platform = desktop::force_x11_platform();
    if (const auto problem = desktop::platform_plugin_problem()) {
      std::cout << desktop::missing_dependency_message(*problem) << std::endl;
      return 1;
    }
    display_check = std::make_unique<X11DisplayCheck>();
    if (const auto& problem = display_check->problem()) {
      std::cerr << desktop::no_x11_message(*problem) << std::endl;
      return 1;
    }
  }
  // X11 input needs no toolkit: it connects on a thread while the toolkit
  // starts, and so does the hotkey's listener. (Left unused when another
  // instance answers, they close again.)
  std::string x11_error;
  std::future<std::shared_ptr<InputService>> x11_input;
  if (!input && !gnome_wanted && !native_wayland)
    x11_input = std::async(std::launch::async, [&x11_error] {
      return open_x11_input_service(nullptr, &x11_error, true);
    });

  desktop::name_application();
  desktop::QtArguments qt_args(argv[0]);
  QApplication app(qt_args.argc(), qt_args.argv());
  display_check.reset();
  const FontDatabaseFill font_fill;

  // From here on a signal closes the window once it exists, instead of
  // ending the process with the settings unsaved.
  desktop::SignalBridge signals_bridge({SIGTERM, SIGINT, SIGHUP});
  QObject::connect(&signals_bridge, &desktop::SignalBridge::received, &app,
                   [](int) { close_from_signal(); });

  desktop::SingleInstance instance;
  const desktop::InstanceClaim claim = instance.claim();
  if (claim.role == desktop::InstanceRole::Secondary) {
    if (claim.answer == desktop::InstanceAnswer::Shown) {
      std::cerr << "Corvalt is already running on this display; its window was brought to the "
                   "front."
                << std::endl;
      return 0;
    }
    // Started from a menu, the user would see nothing happen at all.
    std::cerr << "Corvalt is already running on this display, but did not answer." << std::endl;
    show_failure_box(signals_bridge, "Corvalt does not answer",
                     "Corvalt is already running on this display, but its window does not "
                     "answer, so no second one was opened.\n\nWait a moment and start it "
                     "again, or end the running Corvalt.");
    return 1;
  }
  if (claim.role == desktop::InstanceRole::Unguarded)
    std::cerr << "Corvalt: cannot make sure that only one Corvalt runs: " << claim.detail
              << std::endl;
  instance.set_activation_handler(show_main_window);

  std::string gnome_error;
  if (gnome_wanted) {
    input = open_gnome_input_service(gnome_options(), &gnome_error);
    if (!input) {
      std::cerr << "Corvalt: cannot use GNOME input: " << gnome_error << std::endl;
      if (input_choice == client::InputChoice::Gnome) return 1;
    }
  }

  if (desktop::wayland_session() && !input)
    std::cerr << desktop::wayland_note() << std::endl;
  else if (replaced_platform)
    std::cerr << desktop::platform_override_note(*replaced_platform) << std::endl;

  std::string error;
  if (x11_input.valid()) {
    input = x11_input.get();
    error = x11_error;
  } else if (!input) {
    input = open_x11_input_service(nullptr, &error);
  }
  if (!input) {
    std::cerr << "Corvalt: cannot synthesise input: " << error << std::endl;
    // Started from a menu, nobody sees standard error: say it in a window.
    show_failure_box(
        signals_bridge, "Corvalt cannot start",
        "Corvalt cannot click or type on this display:\n" +
            QString::fromStdString(gnome_error.empty() ? error : gnome_error + "\n" + error) +
            "\n\nCorvalt needs an X11 session whose X server has the XTEST "
            "extension.");
    return 1;
  }

  input_service = input.get();
  auto window = std::make_unique<App>(input);
  instance.set_command_handler(
      [w = window.get()](const InstanceCommand& command, desktop::SingleInstance::Answer answer) {
        w->handle_command(command, std::move(answer));
      });
  // Building the window freed much more than it keeps (decoded images, the
  // backdrop's scratch, layout and text temporaries); give those pages back
  // rather than hold them for as long as the window stays open.
  malloc_trim(0);
  window->show();
  if (QWindow* handle = window->windowHandle()) {
    // Once the first exposure has been handled (painted and flushed), or
    // after a second in case none comes.
    ui::on_first_exposure(handle, [] { QTimer::singleShot(0, &set_application_icon); });
    QTimer::singleShot(1000, &set_application_icon);
  } else {
    set_application_icon();
  }
  window_opened = true;
  // GNOME refused (or the user declined): say so where the user looks,
  // since clicks and keys now reach only X11 applications.
  if (!gnome_error.empty()) show_gnome_fallback(window.get(), gnome_error);
  if (close_requested) QTimer::singleShot(0, window.get(), close_from_signal);
  const int status = app.exec();
  instance.set_command_handler({});
  window.reset();  // before the input service and the application go
  return status;
}
