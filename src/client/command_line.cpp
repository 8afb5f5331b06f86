#include "client/command_line.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "client/instance_client.h"

namespace corvalt::client {

namespace {

ParsedCommandLine invalid(std::string problem) {
  ParsedCommandLine parsed;
  parsed.request = CommandLineRequest::Invalid;
  parsed.problem = std::move(problem);
  return parsed;
}

ParsedCommandLine command(CommandKind kind, std::string macro = {}) {
  ParsedCommandLine parsed;
  parsed.request = CommandLineRequest::Command;
  parsed.command = {kind, std::move(macro)};
  return parsed;
}

ParsedCommandLine play(const std::string& name) {
  ParsedCommandLine parsed = command(CommandKind::Play, name);
  if (name.size() > kMaxSentMacroName)
    return invalid("'--play' takes macro names of up to " + std::to_string(kMaxSentMacroName) +
                   " bytes; choose a longer one in the window");
  if (!request_line(parsed.command)) return invalid("'--play' needs a macro name on one line");
  return parsed;
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  const std::string& arg = args.front();
  if (arg == "--play") {
    if (args.size() < 2) return invalid("'--play' needs the name of a saved macro");
    if (args.size() > 2) return invalid("too many arguments");
    return play(args[1]);
  }
  if (args.size() > 1) return invalid("too many arguments");
  if (arg == "-h" || arg == "--help") {
    ParsedCommandLine parsed;
    parsed.request = CommandLineRequest::Help;
    return parsed;
  }
  if (arg == "--version") {
    ParsedCommandLine parsed;
    parsed.request = CommandLineRequest::Version;
    return parsed;
  }
  if (arg == "--toggle") return command(CommandKind::Toggle);
  if (arg == "--start") return command(CommandKind::Start);
  if (arg == "--stop") return command(CommandKind::Stop);
  if (arg == "--status") return command(CommandKind::Status);
  if (arg.rfind("--play=", 0) == 0) return play(arg.substr(7));
  return invalid(
      (!arg.empty() && arg.front() == '-' ? "unknown option '" : "unexpected argument '") + arg +
      "'");
}

int run_instance_command(const InstanceCommand& command, std::ostream& out, std::ostream& err) {
  const CommandResult result = send_command(command);
  // A window that is closing takes no command: to the caller it is gone.
  const auto not_running = [&] {
    err << "Corvalt is not running\n";
    return kExitNotRunning;
  };
  switch (result.delivery) {
    case CommandResult::Delivery::NotRunning:
      return not_running();
    case CommandResult::Delivery::NoAnswer:
      err << "Corvalt did not answer\n";
      return kExitFailure;
    case CommandResult::Delivery::Answered:
      break;
  }
  switch (result.reply.outcome) {
    case CommandReply::Outcome::UnknownMacro:
      err << "Corvalt has no saved macro named \"" << command.macro_name << "\"\n";
      return kExitNoSuchMacro;
    case CommandReply::Outcome::EmptyMacro:
      err << "The saved macro \"" << command.macro_name << "\" holds nothing to play\n";
      return kExitNoSuchMacro;
    case CommandReply::Outcome::Closing:
      return not_running();
    case CommandReply::Outcome::Refused:
      err << result.reply.status << "\n";
      return kExitFailure;
    case CommandReply::Outcome::Done:
      break;
  }
  if (command.kind == CommandKind::Status) out << result.reply.status << "\n";
  return kExitOk;
}

std::string version_text() {
  return std::string("Corvalt ") + CORVALT_VERSION;
}

namespace {

// "x11|wayland|gnome".
std::string joined(const std::vector<InputOption>& inputs, const char* separator) {
  std::string text;
  for (const InputOption& input : inputs) {
    if (!text.empty()) text += separator;
    text += input.name;
  }
  return text;
}

// "x11, wayland or gnome".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// The --input option's lines: each backend's name and what it does, the
// lines of its text indented to one column.
std::string input_help(const std::vector<InputOption>& inputs) {
  std::size_t width = 0;
  for (const InputOption& input : inputs) width = std::max(width, input.name.size());
  const std::string indent(19, ' ');
  std::string text = "      --input " + joined(inputs, "|") +
                     "\n"
                     "                 how to click and type:\n";
  for (const InputOption& input : inputs) {
    text += indent + input.name + std::string(width - input.name.size() + 2, ' ');
    const std::string continuation(indent.size() + width + 2, ' ');
    for (char c : input.help) {
      text += c;
      if (c == '\n') text += continuation;
    }
    text += '\n';
  }
  return text +
         "                 by default the first of these, from the last up, that\n"
         "                 suits the session and opens\n";
}

}  // namespace

std::string usage_line(const std::vector<InputOption>& inputs) {
  return "Usage: corvalt [--input " + joined(inputs, "|") +
         "] [--help | --version | --toggle | --start | --stop | --play NAME | --status]";
}

std::string help_text(const HelpFacts& facts) {
  return usage_line(facts.inputs) +
         "\n"
         "\n"
         "Repeats a mouse click, a key combination or a pointer wiggle at a fixed\n"
         "interval, and records and plays back mouse and keyboard macros, on X11\n"
         "and Wayland desktops. Without options it opens its window; a second start brings the\n"
         "running window to the front instead of opening another.\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n" +
         input_help(facts.inputs) +
         "\n"
         "Commands to the running Corvalt (they open no window and need no display;\n"
         "each waits for the answer and prints nothing when it succeeds):\n"
         "      --toggle     start or stop, as the hotkey does (in Macro mode with the\n"
         "                   record panel open: start or stop a recording)\n"
         "      --start      start with the window's settings, unless already running\n"
         "      --stop       stop a run or a recording, if one is going\n"
         "      --play NAME  stop what runs and play the saved macro NAME with the\n"
         "                   window's repeat and delay settings\n"
         "      --status     print one line: stopped, running click, running key,\n"
         "                   running wiggle, playing NAME or recording\n"
         "  Bind a desktop shortcut to 'corvalt --toggle' where the hotkey cannot\n"
         "  listen (a Wayland session).\n"
         "\n"
         "Start/stop hotkey: " +
         facts.hotkey + "\n" +
         (facts.hotkey_global
              ? "  Global: it works while other applications have the focus. Change it in\n"
              : "  Not global here: keys typed into other applications do not reach it;\n"
                "  bind a desktop shortcut to 'corvalt --toggle' instead. Change it in\n") +
         "  the window's \"Start / Stop Hotkey\" card.\n"
         "\n"
         "Files:\n"
         "  " +
         facts.settings_path +
         "\n"
         "      the settings, written shortly after each change and when the window\n"
         "      closes (also on SIGTERM, SIGINT and SIGHUP, which close the window)\n"
         "  " +
         facts.macro_dir +
         "\n"
         "      the saved macros, one JSON file each\n"
         "\n"
         "Exit status:\n"
         "  0  success\n"
         "  1  Corvalt cannot start, or the running Corvalt did not answer\n"
         "  2  wrong arguments\n"
         "  3  a command found no Corvalt running\n"
         "  4  --play named no saved macro (or one with nothing to play)\n"
         "\n"
         "Under Wayland, KDE Plasma, GNOME, sway and other wlroots compositors get\n"
         "native clicks and keys; elsewhere they reach only X11 (XWayland) applications.\n";
}

}  // namespace corvalt::client

namespace corvalt::client {

std::string take_input_choice(std::vector<std::string>& args, const std::vector<std::string>& names,
                              std::string* problem) {
  std::string choice;
  for (std::size_t i = 0; i < args.size();) {
    std::string value;
    std::size_t taken = 1;
    if (args[i] == "--input") {
      if (i + 1 >= args.size()) {
        *problem = "option '--input' needs a value: " + listed(names);
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        return choice;
      }
      value = args[i + 1];
      taken = 2;
    } else if (args[i].rfind("--input=", 0) == 0) {
      value = args[i].substr(8);
    } else {
      ++i;
      continue;
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    if (!names.empty() && std::find(names.begin(), names.end(), value) == names.end()) {
      *problem = "unknown input '" + value + "' (use " + listed(names) + ")";
      return choice;
    }
    choice = value;
  }
  return choice;
}

}  // namespace corvalt::client
