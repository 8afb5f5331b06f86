#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace corvalt::portal {

// One remote-desktop session of the compositor: the input it injects
// arrives as if from a keyboard and a mouse of the seat. It lives on a D-Bus
// connection of its own, since the compositor ends the session when the
// connection that created it closes. Calls go out without waiting
// for the compositor, which handles them in order; a failure is thrown as
// InputError, with its reason, by a later call or by settle(). Not
// thread-safe.
class RemoteDesktop {
 public:
  virtual ~RemoteDesktop() = default;
  virtual void pointer_motion(double dx, double dy) = 0;
  // `button`: the Linux button code (BTN_LEFT and the others).
  virtual void pointer_button(int button, bool pressed) = 0;
  // axis 0 is vertical, 1 horizontal; positive steps scroll down or right.
  virtual void pointer_axis_steps(unsigned axis, int steps) = 0;
  virtual void keyboard_keysym(std::uint32_t keysym, bool pressed) = 0;
  // `code`: the Linux (evdev) key code.
  virtual void keyboard_keycode(int code, bool pressed) = 0;
  // Returns once the compositor has handled everything sent so far.
  virtual void settle() = 0;
};

// Whether an xdg-desktop-portal on the session bus offers RemoteDesktop.
bool portal_offers_remote_desktop();

struct PortalOptions {
  // Where the portal's restore token is kept (written 0600), so that the
  // user's approval holds for later starts.
  std::filesystem::path token_file;
  // Called before the portal shows its approval dialog (only when no
  // stored approval applies), to tell the user that it will; `kept` says
  // whether the portal keeps the approval for later starts.
  std::function<void(bool kept)> before_asking;
};

// The portal's restore token kept in `file`, or empty. Storing it writes the
// file with mode 0600 (and its directory, if new, 0700): it stands for the
// user's approval to control the keyboard and mouse.
std::string read_restore_token(const std::filesystem::path& file);
void store_restore_token(const std::filesystem::path& file, const std::string& token);

// A session through the RemoteDesktop portal: the user approves it (once,
// where the portal keeps approvals). Needs a running Qt event loop to be
// possible (the portal's answers are signals); waits for the user's answer.
// Throws InputError when the portal refuses or the user declines.
std::unique_ptr<RemoteDesktop> open_portal_remote_desktop(const PortalOptions& options);

}  // namespace corvalt::portal
