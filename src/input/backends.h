#pragma once

// The input backends, one row each: what the window program knows of a
// backend is its row. The program walks the rows (a forced choice, else the
// automatic order) and opens the first one that can be used; nothing above
// src/input names a backend.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_service.h"

namespace corvalt {

// The toolkit platform the window has to use beside a backend.
enum class WindowPlatform { X11, Wayland };

// What the program offers a backend while it opens.
struct BackendContext {
  // The folder of the settings file, where a backend keeps its own small
  // state (GNOME's portal approval).
  std::filesystem::path settings_dir;
  // Shows a modal message to the user and returns once it is closed; set
  // once the toolkit is up.
  std::function<void(const std::string& text)> tell_user;
};

// A backend under way: what its checks found before the toolkit exists.
struct BackendStart {
  // Why it cannot be used here, in words; empty when it can go on.
  std::string problem;
  // The platform its window needs.
  WindowPlatform window = WindowPlatform::X11;
  // Held until the toolkit has connected to the display (an X server that
  // resets when its last client leaves must not reset in between).
  std::shared_ptr<void> hold;
  // Finishes opening once the toolkit is up: may wait for a connection made
  // in the background since, or ask the user. nullptr with *error set when
  // it cannot.
  std::function<std::shared_ptr<InputService>(const BackendContext&, std::string* error)> open;
};

struct Backend {
  // The word --input takes.
  std::string_view name;
  // As messages name it: "cannot use <title> input".
  std::string_view title;
  // What --help says of it, one line or a few (no trailing line feed).
  std::string_view help;
  // What the last message names as needed when nothing could open.
  std::string_view needs;
  // Its problems name it already (X11's name the X display): the line
  // that says why it cannot is the problem alone.
  bool names_itself = false;
  // Whether the automatic choice tries it in the session it finds
  // (environment, what the display offers).
  bool (*suits)() = nullptr;
  // Set-up before anything opens a display (threads); may be null.
  void (*prepare)() = nullptr;
  // Checks the session and starts what needs no toolkit (a connection on a
  // thread of its own); may block only briefly.
  BackendStart (*start)() = nullptr;
  // A note for standard error while this backend is in use, or nothing.
  std::optional<std::string> (*note)() = nullptr;
  // What the window says when this backend came after another that could
  // not open: where its clicks and keys go. Empty: nothing to add.
  std::string_view fallback_reach;
  // Whether its hotkey hears keys typed into every application in the
  // session it finds.
  bool (*global_hotkey)() = nullptr;
  // Its open waits for the desktop (a portal, devices that settle): it
  // opens in the background while the window is already up.
  bool opens_slowly = false;

  // The one line that says why it cannot, from the problem in words.
  std::string cannot(const std::string& problem) const;
};

// Every backend built in, in the order they came; the automatic choice walks
// it from the end (the most specific session first, X11 last).
std::span<const Backend> backends();
// The backend of that --input word, or nullptr.
const Backend* find_backend(std::string_view name);
// The --input words, in the table's order.
std::vector<std::string> backend_names();

// Whether the hotkey of the backend the choice would try first (`forced`,
// else the first that suits) hears every application's keys here.
bool hotkey_global_here(const Backend* forced);

// The choice of a backend: the forced one, else those that suit the session,
// from the table's end; each that cannot be used is remembered with its
// reason, so that the last message names everything tried.
class BackendWalk {
 public:
  // Runs the candidates' preparations.
  explicit BackendWalk(const Backend* forced);

  // Starts the next candidate that can go on; with `window`, only one whose
  // window lives on that platform (the toolkit is up already). False when
  // none is left.
  bool start_next(std::optional<WindowPlatform> window = std::nullopt);
  // The candidate started last, and what its start found.
  const Backend* current() const { return current_; }
  BackendStart& started() { return started_; }
  // The current candidate could not open after all.
  void failed(const std::string& problem);

  bool tried_any() const { return !tried_.empty(); }
  // Why each candidate tried could not be used, joined by `separator`.
  std::string problems(std::string_view separator) const;
  // What the candidates tried need: "an X11 session", joined with "or".
  std::string needs() const;
  // The line for standard error when nothing could start.
  std::string cannot_start_line() const;

 private:
  struct Tried {
    const Backend* backend;
    std::string problem;
  };
  std::vector<const Backend*> candidates_;
  std::size_t next_ = 0;
  const Backend* current_ = nullptr;
  BackendStart started_;
  std::vector<Tried> tried_;
};

// What opening the walk's candidates gave.
struct OpenedBackend {
  // nullptr when none opened; the walk then knows why.
  std::shared_ptr<InputService> service;
  // One could not open after the toolkit came up.
  bool fell_back = false;
};

// Opens the walk's current candidate, then each next one whose window lives
// on `window`, until one opens. May block for as long as a backend takes.
OpenedBackend open_backend(BackendWalk& walk, WindowPlatform window, const BackendContext& context);

}  // namespace corvalt
