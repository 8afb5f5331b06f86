// Entry point: read the command line, choose the input backend (a row of the
// table in input/backends.h: the forced one, else the first that suits the
// session and opens), check that the window can come up, make sure this is
// the only Corvalt of the user on that display, then build the window and
// run the event loop until it closes.
// SIGTERM, SIGINT and SIGHUP close the window the way its close button does,
// so the settings are written when the session ends too.
#include <malloc.h>

#include <QApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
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
#include "input/backends.h"
#include "input/background_open.h"
#include "input/deferred_input_service.h"
#include "input/hotkey_listener.h"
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
    if (auto text = read_text_file(path)) {
      const Config cfg = config_from_text(*text);
      if (cfg.hotkey_button) return format_hotkey_button(*cfg.hotkey_button);
      return format_hotkey(cfg.hotkey);
    }
  }
  return format_hotkey(Config{}.hotkey);
}

// The backends as the command line names them.
std::vector<client::InputOption> input_options() {
  std::vector<client::InputOption> options;
  for (const Backend& backend : backends())
    options.push_back({std::string(backend.name), std::string(backend.help)});
  return options;
}

int usage_error(const std::string& problem) {
  std::cerr << "corvalt: " << problem << "\n"
            << client::usage_line(input_options()) << "\n"
            << "Try 'corvalt --help' for more information.\n";
  return 2;
}

// Handles --help, --version, the commands and bad arguments; the exit status when the
// program should end here.
std::optional<int> answer_command_line(const std::vector<std::string>& args,
                                       const Backend* forced) {
  const auto parsed = client::parse_command_line(args);
  switch (parsed.request) {
    case client::CommandLineRequest::Run:
      return std::nullopt;
    case client::CommandLineRequest::Help:
      std::cout << client::help_text({.settings_path = save_path().string(),
                                      .macro_dir = macro_dir().string() + "/",
                                      .hotkey = current_hotkey_text(),
                                      .inputs = input_options(),
                                      .hotkey_global = hotkey_global_here(forced)});
      return 0;
    case client::CommandLineRequest::Version:
      std::cout << client::version_text() << "\n";
      return 0;
    case client::CommandLineRequest::Command:
      // Only a line to the running instance: no display, no toolkit.
      return client::run_instance_command(parsed.command, std::cout, std::cerr);
    case client::CommandLineRequest::Invalid:
      return usage_error(parsed.problem);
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

// A message from the backend while it opens (GNOME's word before its
// approval dialog), shown before the window exists.
void tell_user(const std::string& text) {
  set_application_icon();
  QMessageBox box(QMessageBox::Information, "Corvalt", QString::fromStdString(text),
                  QMessageBox::Ok);
  box.setObjectName("backendNotice");
  box.exec();
}

// The backend that came first could not open: say so where the user looks,
// with where the clicks and keys of the one in use go.
void show_fallback(QWidget* window, const std::string& problems, std::string_view reach) {
  set_application_icon();
  auto* box =
      new QMessageBox(QMessageBox::Warning, "Corvalt",
                      "Corvalt " + QString::fromStdString(problems) + "\n\n" +
                          QString::fromUtf8(reach.data(), static_cast<qsizetype>(reach.size())),
                      QMessageBox::Close, window);
  box->setObjectName("backendFallbackNotice");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

// The backend in use, once open: standard error's notes, and where the user
// looks, that a backend before it refused (or the user declined) when the
// clicks and keys now reach less. Nothing when none opened: the window says
// that itself.
void report_backend(const BackendWalk& walk, bool fell_back,
                    const std::optional<std::string>& replaced_platform, QWidget* window) {
  const Backend* chosen = walk.current();
  if (!chosen) {
    std::cerr << "Corvalt: cannot synthesise input: " << walk.problems("; ") << std::endl;
    return;
  }
  if (fell_back) std::cerr << "Corvalt: " << walk.problems("; ") << std::endl;
  if (const auto note = chosen->note ? chosen->note() : std::nullopt)
    std::cerr << *note << std::endl;
  else if (replaced_platform)
    std::cerr << desktop::platform_override_note(*replaced_platform) << std::endl;
  if (fell_back && !chosen->fallback_reach.empty() && window)
    show_fallback(window, walk.problems("; "), chosen->fallback_reach);
}

// tell_user for a backend opening in the background: the box is shown on
// the UI thread while the opener waits; a window that closes meanwhile ends
// the wait, and the open with it.
std::atomic<bool> closing_down = false;

void tell_user_from_opener(const std::string& text) {
  auto shown = std::make_shared<std::promise<void>>();
  std::future<void> closed = shown->get_future();
  QMetaObject::invokeMethod(
      qApp,
      [shown, text] {
        tell_user(text);
        shown->set_value();
      },
      Qt::QueuedConnection);
  while (closed.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (closing_down) throw InputError("Corvalt was closed");
}

// Sets the toolkit's platform for the window; the one line to print when
// its plugin cannot be loaded. `replaced` gets a QT_QPA_PLATFORM that was
// set to another platform than the X11 window's.
std::optional<std::string> choose_window_platform(WindowPlatform platform,
                                                  std::optional<std::string>* replaced) {
  if (platform == WindowPlatform::Wayland) {
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    if (const auto problem = desktop::platform_plugin_problem("wayland", "libqwayland-generic.so"))
      return desktop::missing_dependency_message(*problem);
    return std::nullopt;
  }
  *replaced = desktop::force_x11_platform();
  if (const auto problem = desktop::platform_plugin_problem())
    return desktop::missing_dependency_message(*problem);
  return std::nullopt;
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
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string input_problem;
  const std::string input_name = client::take_input_choice(args, backend_names(), &input_problem);
  if (!input_problem.empty()) return usage_error(input_problem);
  const Backend* forced = input_name.empty() ? nullptr : find_backend(input_name);
  if (const auto status = answer_command_line(args, forced)) return *status;

  // The first backend that can go on before the toolkit exists (each
  // checks its display: Qt aborts the process when it cannot open one).
  BackendWalk walk(forced);
  if (!walk.start_next()) {
    std::cerr << walk.cannot_start_line() << std::endl;
    return 1;
  }
  const WindowPlatform window_platform = walk.started().window;
  std::optional<std::string> replaced_platform;
  if (const auto problem = choose_window_platform(window_platform, &replaced_platform)) {
    std::cout << *problem << std::endl;
    return 1;
  }

  // Qt warns at every start without XDG_RUNTIME_DIR; give it our private one.
  desktop::settle_runtime_dir();
  desktop::name_application();
  desktop::QtArguments qt_args(argv[0]);
  QApplication app(qt_args.argc(), qt_args.argv());
  walk.started().hold.reset();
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

  // Open the backend started; when it cannot, the next that suits and
  // whose window lives where this one does. One that takes its time opens
  // in the background behind a stand-in, while the window is already up.
  std::shared_ptr<InputService> input;
  std::unique_ptr<BackgroundOpen> background;
  bool fell_back_first = false;
  auto deferred_walk = std::make_shared<BackendWalk>(std::move(walk));
  if (deferred_walk->current()->opens_slowly) {
    auto deferred = std::make_shared<DeferredInputService>();
    input = deferred;
    const BackendContext context{.settings_dir = save_path().parent_path(),
                                 .tell_user = tell_user_from_opener};
    auto fell_back = std::make_shared<bool>(false);
    background = std::make_unique<BackgroundOpen>(
        deferred, [deferred_walk, window_platform, context, fell_back](std::string* why) {
          OpenedBackend opened = open_backend(*deferred_walk, window_platform, context);
          *fell_back = opened.fell_back;
          // One line: a waiting command gets it as its answer.
          if (!opened.service) *why = deferred_walk->problems("; ");
          return opened.service;
        });
    // The window says it in its own way; standard error and the note on
    // where the clicks go follow once the open has settled.
    deferred->on_settled([deferred_walk, fell_back, replaced_platform] {
      QMetaObject::invokeMethod(
          qApp,
          [deferred_walk, fell_back, replaced_platform] {
            report_backend(*deferred_walk, *fell_back, replaced_platform, main_window());
          },
          Qt::QueuedConnection);
    });
  } else {
    const BackendContext context{.settings_dir = save_path().parent_path(), .tell_user = tell_user};
    OpenedBackend opened = open_backend(*deferred_walk, window_platform, context);
    if (!opened.service) {
      std::cerr << "Corvalt: cannot synthesise input: " << deferred_walk->problems("; ")
                << std::endl;
      // Started from a menu, nobody sees standard error: say it in a window.
      show_failure_box(signals_bridge, "Corvalt cannot start",
                       "Corvalt cannot click or type on this display:\n" +
                           QString::fromStdString(deferred_walk->problems("\n")) +
                           "\n\nCorvalt needs " + QString::fromStdString(deferred_walk->needs()) +
                           ".");
      return 1;
    }
    input = opened.service;
    fell_back_first = opened.fell_back;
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
  if (!background) report_backend(*deferred_walk, fell_back_first, replaced_platform, window.get());
  if (close_requested) QTimer::singleShot(0, window.get(), close_from_signal);
  const int status = app.exec();
  instance.set_command_handler({});
  closing_down = true;
  background.reset();  // an open still under way gives up
  window.reset();      // before the input service and the application go
  return status;
}
