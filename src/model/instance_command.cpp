#include "model/instance_command.h"

#include <algorithm>

namespace corvalt {

namespace {

constexpr std::string_view kPlay = "play ";

// A macro name that the line form can carry: not empty, no control
// characters (a line feed would end the line early) and short enough.
bool sendable_name(std::string_view name) {
  static_assert(kMaxSentMacroName + kPlay.size() + 1 == kMaxCommandLine);
  return !name.empty() && name.size() <= kMaxSentMacroName &&
         std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

std::string status_line(const RunStatus& status) {
  const std::string options = status.options.empty() ? "" : " (" + status.options + ")";
  switch (status.activity) {
    case RunStatus::Activity::Stopped:
      return "stopped";
    case RunStatus::Activity::Running:
      return "running " + std::string(name(status.action)) + options;
    case RunStatus::Activity::Playing:
      return (status.macro_name.empty() ? "playing" : "playing " + status.macro_name) + options;
    case RunStatus::Activity::Recording:
      return "recording";
  }
  return "stopped";
}

std::optional<std::string> request_line(const InstanceCommand& command) {
  switch (command.kind) {
    case CommandKind::Toggle:
      return "toggle\n";
    case CommandKind::Start:
      return "start\n";
    case CommandKind::Stop:
      return "stop\n";
    case CommandKind::Status:
      return "status\n";
    case CommandKind::Play:
      if (!sendable_name(command.macro_name)) return std::nullopt;
      return std::string(kPlay) + command.macro_name + "\n";
  }
  return std::nullopt;
}

std::optional<InstanceCommand> parse_request(std::string_view line) {
  if (line == "toggle") return InstanceCommand{CommandKind::Toggle, {}};
  if (line == "start") return InstanceCommand{CommandKind::Start, {}};
  if (line == "stop") return InstanceCommand{CommandKind::Stop, {}};
  if (line == "status") return InstanceCommand{CommandKind::Status, {}};
  if (line.substr(0, kPlay.size()) == kPlay && sendable_name(line.substr(kPlay.size())))
    return InstanceCommand{CommandKind::Play, std::string(line.substr(kPlay.size()))};
  return std::nullopt;
}

std::string reply_line(const CommandReply& reply) {
  switch (reply.outcome) {
    case CommandReply::Outcome::Done:
      return reply.status.empty() ? "ok\n" : "ok " + reply.status + "\n";
    case CommandReply::Outcome::UnknownMacro:
      return "unknown-macro\n";
    case CommandReply::Outcome::EmptyMacro:
      return "empty-macro\n";
    case CommandReply::Outcome::Closing:
      return "closing\n";
    case CommandReply::Outcome::Refused:
      return "refused " + reply.status + "\n";
  }
  return "closing\n";
}

std::optional<CommandReply> parse_reply(std::string_view line, CommandKind asked) {
  using Outcome = CommandReply::Outcome;
  if (line == "unknown-macro" && asked == CommandKind::Play)
    return CommandReply{Outcome::UnknownMacro, {}};
  if (line == "empty-macro" && asked == CommandKind::Play)
    return CommandReply{Outcome::EmptyMacro, {}};
  if (line == "closing") return CommandReply{Outcome::Closing, {}};
  constexpr std::string_view kRefused = "refused ";
  if (line.substr(0, kRefused.size()) == kRefused && line.size() > kRefused.size() &&
      (asked == CommandKind::Start || asked == CommandKind::Toggle))
    return CommandReply{Outcome::Refused, std::string(line.substr(kRefused.size()))};
  if (asked == CommandKind::Status) {
    if (line.substr(0, 3) == "ok " && line.size() > 3)
      return CommandReply{Outcome::Done, std::string(line.substr(3))};
    return std::nullopt;
  }
  if (line == "ok") return CommandReply{Outcome::Done, {}};
  return std::nullopt;
}

}  // namespace corvalt
