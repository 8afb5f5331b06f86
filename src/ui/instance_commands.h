#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/instance_command.h"
#include "storage/config.h"
#include "storage/macro_library.h"

namespace corvalt {

namespace macro {
class MacroPanel;
}

namespace ui {

class ActionSection;
class BackendConnection;
class HotkeyBridge;
class KeyCapture;
class LibraryListing;
class RunController;

// The commands from outside (`corvalt --toggle` and the others), carried out
// as the run button and the hotkey would, and what --status reports. A
// `play` whose macro is still being read counts as a started run: the status
// names it, the run button reads Stop, and any stop cancels it so that
// nothing plays once the file is in. UI thread.
class InstanceCommands : public QObject {
  Q_OBJECT

 public:
  struct Parts {
    const Config& cfg;
    RunController& run;
    LibraryListing& listing;
    ActionSection& action;
    HotkeyBridge& hotkeys;
    KeyCapture& capture;
    // The macro panel, built when first asked for; and the one built so far.
    std::function<macro::MacroPanel&()> macro_panel;
    std::function<macro::MacroPanel*()> built_macro_panel;
    // The input service's connection while it opens in the background (and
    // after it failed); none once the service was open from the start.
    std::function<BackendConnection*()> connection;
    // What the run button's press does.
    std::function<void()> toggle;
  };
  using Answer = std::function<void(const CommandReply&)>;

  explicit InstanceCommands(Parts parts, QObject* parent = nullptr);

  // `answer` gets the reply: before this returns, or for a `play` whose
  // macro is found by a listing that reads files, once the listing has
  // arrived.
  void handle(const InstanceCommand& command, Answer answer);
  // The window closes: every command from now on, and a `play` waiting for
  // its listing, is answered Closing.
  void close() { closed_ = true; }
  // What runs now, as --status reports it.
  RunStatus status() const;

  bool play_pending() const { return pending_play_.has_value(); }
  void cancel_pending_play();
  // A load of the macro panel ended; one that ended without playing
  // (unreadable, replaced) ends the wait of a pending play.
  void load_settled();

 signals:
  // A pending play began or ended: the run button's look may change.
  void pending_changed();

 private:
  // The `play` command once the library has been listed.
  void play_listed(const std::string& name, const std::vector<MacroSummary>& macros,
                   const Answer& answer);
  CommandReply done();
  // A run asked for while the input service still opens waits for it.
  bool run_waiting() const;
  // Why a start or toggle from the command line is not carried out, when
  // it would record without the record panel open.
  std::optional<std::string> start_refused();

  Parts parts_;
  bool closed_ = false;
  // The macro a `play` waits for, while its file is read; the sequence
  // number tells a cancelled wait from a later one.
  std::optional<std::string> pending_play_;
  std::uint64_t pending_play_seq_ = 0;
};

}  // namespace ui
}  // namespace corvalt
