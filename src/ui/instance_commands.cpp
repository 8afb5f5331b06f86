#include "ui/instance_commands.h"

#include <QPointer>
#include <QString>
#include <algorithm>
#include <utility>

#include "storage/options_summary.h"
#include "ui/backend_connection.h"
#include "ui/hotkey_bridge.h"
#include "ui/key_capture.h"
#include "ui/library_listing.h"
#include "ui/macro/macro_panel.h"
#include "ui/run_controller.h"
#include "ui/sections/action_section.h"

namespace corvalt::ui {

InstanceCommands::InstanceCommands(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {}

void InstanceCommands::handle(const InstanceCommand& command, Answer answer) {
  using Outcome = CommandReply::Outcome;
  if (closed_) return answer({Outcome::Closing, {}});
  if (command.kind == CommandKind::Status) return answer({Outcome::Done, status_line(status())});
  // A capture waits for keys from the keyboard; a command ends it as its
  // Cancel would, so that a run's own keys never become the combination.
  parts_.capture.cancel();

  const bool busy =
      parts_.run.running() || parts_.run.recording() || pending_play_ || run_waiting();
  if (!busy && (command.kind == CommandKind::Toggle || command.kind == CommandKind::Start))
    if (auto why = start_refused()) return answer({Outcome::Refused, *why});
  switch (command.kind) {
    case CommandKind::Toggle:
      parts_.toggle();
      break;
    case CommandKind::Start:
      if (!busy) parts_.toggle();
      break;
    case CommandKind::Stop:
      if (busy) parts_.toggle();
      break;
    case CommandKind::Play: {
      // The macro may be in a file the window has not read yet: the answer
      // waits for the listing, which reads it on its worker.
      QPointer<InstanceCommands> self(this);
      parts_.listing.request([self, name = command.macro_name,
                              answer = std::move(answer)](const std::vector<MacroSummary>& macros) {
        if (!self || self->closed_) return answer({Outcome::Closing, {}});
        self->play_listed(name, macros, answer);
      });
      return;
    }
    case CommandKind::Status:
      break;
  }
  // A run that waits for the input service answers once it has started,
  // or with the reason it cannot.
  if (run_waiting() && command.kind != CommandKind::Stop)
    return parts_.connection()->answer_when_settled(std::move(answer));
  answer(done());
}

void InstanceCommands::play_listed(const std::string& name, const std::vector<MacroSummary>& macros,
                                   const Answer& answer) {
  using Outcome = CommandReply::Outcome;
  // As if the user chose the Macro action and the macro, then Start.
  // An unknown name changes nothing, not even what runs.
  if (std::none_of(macros.begin(), macros.end(), [&](const auto& m) { return m.name == name; }))
    return answer({Outcome::UnknownMacro, {}});
  if (parts_.action.action() != ActionKind::Macro) parts_.action.choose(ActionKind::Macro);
  // The drop-down shows this listing before the macro is picked in it.
  macro::MacroPanel& panel = parts_.macro_panel();
  panel.show_listing(macros);
  // A small file loads at once and plays here; a large one is read on a
  // worker and plays once it has loaded (its failure shows in the window),
  // unless a stop came meanwhile.
  QPointer<InstanceCommands> self(this);
  const std::uint64_t seq = ++pending_play_seq_;
  const auto play = [self, seq] {
    if (!self || self->pending_play_seq_ != seq) return;
    self->pending_play_.reset();
    if (!self->parts_.run.running() && self->parts_.macro_panel().has_events())
      self->parts_.toggle();
  };
  pending_play_ = name;
  if (!panel.pick_macro(QString::fromStdString(name), play)) {
    pending_play_.reset();
    return answer({Outcome::UnknownMacro, {}});
  }
  if (!panel.macro_loading()) pending_play_.reset();
  emit pending_changed();
  // An unreadable file loads nothing; the events of another must not play.
  if (!panel.macro_loading() && (panel.loaded_macro_name() != name || !panel.has_events()))
    return answer({Outcome::EmptyMacro, {}});
  answer(done());
}

CommandReply InstanceCommands::done() {
  // The answer to a stop comes once the run has let go: no click or key of
  // it follows, and the keys of a combination it held are released.
  if (!parts_.run.running()) parts_.run.runner().wait_idle(500);
  return {CommandReply::Outcome::Done, {}};
}

bool InstanceCommands::run_waiting() const {
  const BackendConnection* connection = parts_.connection();
  return connection && connection->run_waiting();
}

std::optional<std::string> InstanceCommands::start_refused() {
  if (const BackendConnection* connection = parts_.connection())
    if (const auto why = connection->failure())
      return "Corvalt cannot click or type on this display: " + why->toStdString();
  if (parts_.action.action() != ActionKind::Macro || !parts_.run.loaded_events().empty()) return {};
  // A start here would record. From the command line that happens only
  // with the record panel open (Record New), never by surprise: typing
  // that is not meant for a macro would be caught.
  if (parts_.hotkeys.listening_error()) return parts_.hotkeys.listener().no_recording_note();
  const macro::MacroPanel* panel = parts_.built_macro_panel();
  if (panel && panel->edit_mode() == macro::MacroPanel::EditMode::Record) return {};
  return "No macro is loaded: use --play NAME, or pick the macro in the window";
}

void InstanceCommands::cancel_pending_play() {
  pending_play_.reset();
  ++pending_play_seq_;
  emit pending_changed();
}

void InstanceCommands::load_settled() {
  const macro::MacroPanel* panel = parts_.built_macro_panel();
  if (pending_play_ && panel && !panel->macro_loading()) cancel_pending_play();
}

RunStatus InstanceCommands::status() const {
  RunStatus status;
  const RunController& run = parts_.run;
  if (pending_play_ && !run.running()) {
    status.activity = RunStatus::Activity::Playing;
    status.action = ActionKind::Macro;
    status.macro_name = *pending_play_;
  } else if (run_waiting()) {
    // Counted as started, as a play whose macro is still read.
    status.action = parts_.action.action();
    status.activity = status.action != ActionKind::Macro ? RunStatus::Activity::Running
                      : run.loaded_events().empty()      ? RunStatus::Activity::Recording
                                                         : RunStatus::Activity::Playing;
  } else if (run.recording()) {
    status.activity = RunStatus::Activity::Recording;
  } else if (run.running()) {
    status.action = run.run_action();
    status.activity = status.action == ActionKind::Macro ? RunStatus::Activity::Playing
                                                         : RunStatus::Activity::Running;
    const macro::MacroPanel* panel = parts_.built_macro_panel();
    if (status.activity == RunStatus::Activity::Playing && panel)
      status.macro_name = panel->loaded_macro_name();
    if (const std::string options = options_summary(parts_.cfg, status.action);
        options != "defaults")
      status.options = options;
  }
  return status;
}

}  // namespace corvalt::ui
