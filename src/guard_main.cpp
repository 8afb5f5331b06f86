// corvalt-guard: started by the window program with its input service, it
// lets go of whatever the service's synthetic devices still hold when the
// window dies without its normal close (SIGKILL, a crash), which no signal
// handler of the window could do. It reads notes of presses and releases
// from descriptor 3 and, when that closes, lets go of what is still held
// (nothing after a normal close) and ends.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <set>
#include <string_view>

#include "input/held_input.h"
#include "input/input_guard.h"
#include "input/kde/kde_guard_release.h"
#include "input/wayland/wayland_guard_release.h"
#include "input/x11/x11_guard_release.h"

namespace {

using corvalt::GuardNote;
using corvalt::HeldInput;
using corvalt::HeldInputRelease;

// One row per backend whose synthetic devices can leave input held; the
// word is the one the window's service passes.
struct GuardBackend {
  std::string_view name;
  std::unique_ptr<HeldInputRelease> (*open)(const std::string& display);
};
constexpr GuardBackend kBackends[] = {
    {"x11", corvalt::open_x11_release},
    {"wayland", corvalt::open_wayland_release},
    {"kde", corvalt::open_kde_release},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: corvalt-guard BACKEND [DISPLAY] (started by corvalt)\n");
    return 2;
  }
  // Out of the terminal's process group, deaf to the signals that end a
  // session: the guard must outlive its window, and ends with it anyway.
  setsid();
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE}) signal(sig, SIG_IGN);
  // Nothing of the window's but the notes stays open here.
  close_range(corvalt::kGuardNotesFd + 1, ~0U, 0);

  const std::string_view backend = argv[1];
  const std::string display = argc > 2 ? argv[2] : "";
  std::unique_ptr<HeldInputRelease> releaser;
  for (const GuardBackend& row : kBackends)
    if (row.name == backend) try {
        releaser = row.open(display);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "corvalt-guard: %s\n", e.what());
        return 1;
      }
  if (!releaser) {
    std::fprintf(stderr, "corvalt-guard: unknown backend '%s'\n", argv[1]);
    return 2;
  }

  std::set<std::uint32_t> keys, buttons;
  for (;;) {
    GuardNote note;
    const ssize_t n = recv(corvalt::kGuardNotesFd, &note, sizeof note, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the window is gone
    if (n != sizeof note) continue;
    std::set<std::uint32_t>& held = note.kind == GuardNote::Key ? keys : buttons;
    if (note.down)
      held.insert(note.code);
    else
      held.erase(note.code);
  }
  if (keys.empty() && buttons.empty()) return 0;
  releaser->release(HeldInput{{keys.begin(), keys.end()}, {buttons.begin(), buttons.end()}});
  return 0;
}
