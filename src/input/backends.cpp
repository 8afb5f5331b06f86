#include "input/backends.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <future>

#ifdef CORVALT_BACKEND_GNOME
#include "input/gnome/gnome_input_service.h"
#endif
#ifdef CORVALT_BACKEND_KDE
#include "input/kde/kde_input_service.h"
#endif
#ifdef CORVALT_BACKEND_WAYLAND
#include "input/wayland/wayland_input_service.h"
#endif
#ifdef CORVALT_BACKEND_X11
#include "input/x11/x11_input_service.h"
#endif
#ifdef CORVALT_BACKEND_WINDOWS
#include "input/windows/windows_input_service.h"
#endif

namespace corvalt {
namespace {

// Helpers below serve some rows only; a build without those rows (the
// Windows one) leaves them unused.
[[maybe_unused]] std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

[[maybe_unused]] bool wayland_session() {
  return env("XDG_SESSION_TYPE") == "wayland" || !env("WAYLAND_DISPLAY").empty();
}

#ifdef CORVALT_BACKEND_X11
// The X display the window will open, checked (and held) now: the toolkit
// aborts the process when it cannot open it.
void check_x_display(BackendStart& start) {
  auto check = std::make_shared<X11DisplayCheck>();
  if (check->problem()) {
    start.problem = *check->problem();
    return;
  }
  start.hold = std::move(check);
}
#endif

// A Wayland backend's window: a native Wayland client, unless XWayland is
// there (DISPLAY set), where the window lives as it does under X11.
[[maybe_unused]] void choose_wayland_window(BackendStart& start) {
  if (env("DISPLAY").empty()) {
    start.window = WindowPlatform::Wayland;
    return;
  }
  start.window = WindowPlatform::X11;
#ifdef CORVALT_BACKEND_X11
  check_x_display(start);
#endif
}

// An opened service handed over as it is.
[[maybe_unused]] BackendStart opened(std::shared_ptr<InputService> service) {
  BackendStart start;
  start.open = [service = std::move(service)](const BackendContext&, std::string*) {
    return service;
  };
  return start;
}

#ifdef CORVALT_BACKEND_GNOME
BackendStart gnome_start() {
  BackendStart start;
  if (const auto problem = gnome_display_problem()) {
    start.problem = *problem;
    return start;
  }
  choose_wayland_window(start);
  // Opened once the toolkit is up: the portal may ask the user first.
  start.open = [](const BackendContext& context, std::string* error) {
    GnomeInputOptions options;
    options.portal.token_file = context.settings_dir / "remote-desktop-token";
    options.portal.before_asking = [&context](bool kept) {
      if (!context.tell_user) return;
      context.tell_user(
          std::string("Corvalt clicks and types through GNOME's remote desktop. GNOME now asks "
                      "you to allow it to control the keyboard and pointer.\n\n") +
          (kept ? "GNOME remembers the answer: it asks only this once."
                : "This GNOME does not remember the answer: it asks at every start of "
                  "Corvalt."));
    };
    return open_gnome_input_service(options, error);
  };
  return start;
}
#endif

#ifdef CORVALT_BACKEND_KDE
// The way the KDE service took, for the note on standard error.
KdeRoute kde_route = KdeRoute::FakeInput;

BackendStart kde_start() {
  BackendStart start;
  if (const auto problem = kde_display_problem()) {
    start.problem = *problem;
    return start;
  }
  choose_wayland_window(start);
  // Opened once the toolkit is up, as GNOME's: the portal's answers are
  // signals. KDE's portal asks nobody for a program outside a sandbox (it
  // shows a notification), so there is nothing to tell the user first.
  start.open = [](const BackendContext& context, std::string* error) {
    KdeInputOptions options;
    options.portal.token_file = context.settings_dir / "remote-desktop-token";
    return open_kde_input_service(options, error, &kde_route);
  };
  return start;
}

std::optional<std::string> kde_note() {
  if (kde_route != KdeRoute::Portal) return std::nullopt;
  return "Corvalt: KWin grants its fake input only to the installed Corvalt (its desktop file "
         "names the program); this one clicks and types through KDE's remote-desktop portal.";
}
#endif

#ifdef CORVALT_BACKEND_WAYLAND
BackendStart wayland_start() {
  std::string error;
  // Connecting and binding two globals takes a round trip or two: done here.
  auto service = open_wayland_input_service(nullptr, &error);
  if (!service) {
    BackendStart start;
    start.problem = error;
    return start;
  }
  BackendStart start = opened(std::move(service));
  choose_wayland_window(start);
  return start;
}
#endif

#ifdef CORVALT_BACKEND_X11
BackendStart x11_start() {
  BackendStart start;
  check_x_display(start);
  if (!start.problem.empty()) return start;
  // X11 input needs no toolkit: it connects on a thread while the toolkit
  // starts, and so does the hotkey's listener. (Left unused when another
  // instance answers, it closes again.)
  auto error = std::make_shared<std::string>();
  auto service = std::make_shared<std::future<std::shared_ptr<InputService>>>(std::async(
      std::launch::async, [error] { return open_x11_input_service(nullptr, error.get(), true); }));
  start.open = [service, error](const BackendContext&, std::string* out) {
    auto opened = service->get();
    if (!opened) *out = *error;
    return opened;
  };
  return start;
}
#endif

#ifdef CORVALT_BACKEND_WINDOWS
BackendStart windows_start() {
  std::string error;
  auto service = open_windows_input_service(&error);
  if (!service) {
    BackendStart start;
    start.problem = error;
    return start;
  }
  return opened(std::move(service));
}
#endif

[[maybe_unused]] bool always() {
  return true;
}

// One row per backend, in the order they came. The automatic choice walks
// the table from its end: X11 first here and tried last, since every other
// session may offer XWayland too; a row added later names a more specific
// session, and comes before those that came earlier.
const auto kBackends = std::to_array<Backend>({
#ifdef CORVALT_BACKEND_X11
    {.name = "x11",
     .title = "X11",
     .help = "the X server's XTEST extension",
     .needs = "an X11 session",
     .names_itself = true,
     .suits = always,
     .prepare = prepare_x11_threads,
     .start = x11_start,
     .note = []() -> std::optional<std::string> {
       if (!wayland_session()) return std::nullopt;
       return "Corvalt: this is a Wayland session; Corvalt's clicks, keys and hotkey reach "
              "only X11 (XWayland) applications.";
     },
     .fallback_reach = "Its clicks and keys reach only X11 (XWayland) applications.",
     .global_hotkey = [] { return !wayland_session(); }},
#endif
#ifdef CORVALT_BACKEND_WAYLAND
    {.name = "wayland",
     .title = "Wayland",
     .help = "the compositor's virtual pointer and keyboard\n"
             "(sway and other wlroots compositors)",
     .needs = "a Wayland compositor with virtual input devices",
     .suits = [] { return !env("WAYLAND_DISPLAY").empty(); },
     .start = wayland_start,
     .global_hotkey = [] { return false; }},
#endif
#ifdef CORVALT_BACKEND_GNOME
    {.name = "gnome",
     .title = "GNOME",
     .help = "GNOME's remote desktop (GNOME asks the user to\n"
             "allow it)",
     .needs = "GNOME's remote desktop",
     .suits = gnome_wayland_session,
     .start = gnome_start,
     .global_hotkey = [] { return false; },
     .opens_slowly = true},
#endif
#ifdef CORVALT_BACKEND_KDE
    {.name = "kde",
     .title = "KDE",
     .help = "KWin's fake input (granted by Corvalt's installed\n"
             "desktop file), else KDE's remote-desktop portal",
     .needs = "KWin's fake input or KDE's remote-desktop portal",
     .suits = kde_wayland_session,
     .start = kde_start,
     .note = kde_note,
     .global_hotkey = [] { return false; }},
#endif
#ifdef CORVALT_BACKEND_WINDOWS
    // Built only for Windows, where it is the one row.
    {.name = "windows",
     .title = "Windows",
     .help = "SendInput, and low-level keyboard and mouse hooks",
     .needs = "a Windows desktop",
     .suits = always,
     .start = windows_start,
     .global_hotkey = always},
#endif
});

}  // namespace

std::span<const Backend> backends() {
  return kBackends;
}

const Backend* find_backend(std::string_view name) {
  for (const Backend& backend : kBackends)
    if (backend.name == name) return &backend;
  return nullptr;
}

std::vector<std::string> backend_names() {
  std::vector<std::string> names;
  for (const Backend& backend : kBackends) names.emplace_back(backend.name);
  return names;
}

std::string Backend::cannot(const std::string& problem) const {
  if (names_itself) return problem;
  return "cannot use " + std::string(title) + " input: " + problem;
}

// ---------------------------------------------------------------- the walk

BackendWalk::BackendWalk(const Backend* forced) {
  if (forced) {
    candidates_.push_back(forced);
  } else {
    for (auto row = kBackends.rbegin(); row != kBackends.rend(); ++row)
      if (!row->suits || row->suits()) candidates_.push_back(&*row);
  }
  for (const Backend* backend : candidates_)
    if (backend->prepare) backend->prepare();
}

bool BackendWalk::start_next(std::optional<WindowPlatform> window) {
  current_ = nullptr;
  started_ = {};
  while (next_ < candidates_.size()) {
    const Backend* backend = candidates_[next_++];
    BackendStart start = backend->start();
    if (start.problem.empty() && window && start.window != *window)
      start.problem = std::string("its window would have to move to ") +
                      (start.window == WindowPlatform::X11 ? "the X display" : "Wayland");
    if (!start.problem.empty()) {
      tried_.push_back({backend, start.problem});
      continue;
    }
    current_ = backend;
    started_ = std::move(start);
    return true;
  }
  return false;
}

void BackendWalk::failed(const std::string& problem) {
  if (current_) tried_.push_back({current_, problem});
  current_ = nullptr;
  started_ = {};
}

std::string BackendWalk::problems(std::string_view separator) const {
  std::string text;
  for (const Tried& tried : tried_) {
    if (!text.empty()) text += separator;
    text += tried.backend->cannot(tried.problem);
  }
  return text;
}

std::string BackendWalk::needs() const {
  // Each backend once, in the order tried: "a, b or c".
  std::vector<std::string_view> needs;
  for (const Tried& tried : tried_)
    if (std::find(needs.begin(), needs.end(), tried.backend->needs) == needs.end())
      needs.push_back(tried.backend->needs);
  std::string text;
  for (std::size_t i = 0; i < needs.size(); ++i) {
    if (i > 0) text += i + 1 == needs.size() ? " or " : ", ";
    text += needs[i];
  }
  return text;
}

std::string BackendWalk::cannot_start_line() const {
  return "Corvalt: " + problems("; ") + "; Corvalt needs " + needs() + ".";
}

OpenedBackend open_backend(BackendWalk& walk, WindowPlatform window,
                           const BackendContext& context) {
  OpenedBackend opened;
  for (bool started = walk.current() != nullptr; started; started = walk.start_next(window)) {
    std::string error;
    opened.service = walk.started().open(context, &error);
    walk.started().hold.reset();  // a later row's check of the display
    if (opened.service) break;
    opened.fell_back = true;
    walk.failed(error);
  }
  return opened;
}

bool hotkey_global_here(const Backend* forced) {
  for (auto row = kBackends.rbegin(); row != kBackends.rend(); ++row) {
    if (forced ? &*row != forced : (row->suits && !row->suits())) continue;
    return row->global_hotkey && row->global_hotkey();
  }
  return false;
}

}  // namespace corvalt
