#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/kinds.h"

namespace corvalt {

// A command for the running instance, from `corvalt --toggle` and the like.
enum class CommandKind { Toggle, Start, Stop, Play, Status };

struct InstanceCommand {
  CommandKind kind = CommandKind::Toggle;
  std::string macro_name;  // Play only
};

// What the instance is doing, as --status reports it. The window fills it;
// what else is in force can join it here.
struct RunStatus {
  enum class Activity { Stopped, Running, Playing, Recording };
  Activity activity = Activity::Stopped;
  ActionKind action = ActionKind::Click;  // Running: the action of the run
  std::string macro_name;                 // Playing: empty for a recording not saved
  // Running or Playing: the options in force that differ from their
  // defaults, in a few words ("double, hold 20 ms"); empty when none does.
  std::string options;
};

// "stopped", "running click", "playing NAME", "recording", ...; a run with
// options adds them in brackets: "running click (double, ±50 ms)".
std::string status_line(const RunStatus& status);

// The instance's answer to a command.
struct CommandReply {
  enum class Outcome {
    Done,          // carried out (a status with `status` filled)
    UnknownMacro,  // Play: no saved macro of that name
    EmptyMacro,    // Play: the macro holds nothing to play
    Closing,       // the window is closing
    Refused,       // Start, Toggle: not carried out; `status` says what to do instead
  };
  Outcome outcome = Outcome::Done;
  std::string status;  // Status: the status line; Refused: the reason
};

// The wire form: one line each way, UTF-8, ended by a line feed.
// Requests: "toggle", "start", "stop", "status", "play NAME".
// Answers: "ok", "ok STATUS", "unknown-macro", "empty-macro", "closing",
// "refused REASON".
// Before its answer the instance may send "wait" lines, from time to time,
// while the answer is on its way; the answer follows them.
inline constexpr std::size_t kMaxCommandLine = 1024;  // line feed included
inline constexpr std::string_view kWaitLine = "wait";
// The longest macro name a "play NAME" line can carry, in bytes.
inline constexpr std::size_t kMaxSentMacroName = kMaxCommandLine - 6;

// The request line; nothing when the macro name cannot travel in one line.
std::optional<std::string> request_line(const InstanceCommand& command);
// The command of a request line (without its line feed); nothing when the
// line is not exactly one of the requests.
std::optional<InstanceCommand> parse_request(std::string_view line);

std::string reply_line(const CommandReply& reply);
// Nothing for an answer that is none of the above.
std::optional<CommandReply> parse_reply(std::string_view line, CommandKind asked);

}  // namespace corvalt
