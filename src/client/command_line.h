#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "model/instance_command.h"

namespace corvalt::client {

// What the command line asks for: open the window, show help or version, or
// send one command to the running instance; anything else is a usage error.
enum class CommandLineRequest { Run, Help, Version, Command, Invalid };

struct ParsedCommandLine {
  CommandLineRequest request = CommandLineRequest::Run;
  InstanceCommand command;  // for Command
  std::string problem;      // for Invalid: what was wrong, e.g. "unknown option '--foo'"
};

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // cannot start, or the instance did not answer
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotRunning = 3;
inline constexpr int kExitNoSuchMacro = 4;

// The arguments after the program name.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

// Sends the command to the running instance and reports as the command line
// does: a status line on `out`, one line on `err` when it failed. Returns
// the exit status.
int run_instance_command(const InstanceCommand& command, std::ostream& out, std::ostream& err);

// "Corvalt 0.1".
std::string version_text();

// The usage line alone, for the error case.
std::string usage_line();

// The full --help text: usage, what the program does, the commands, the
// hotkey in force, the files it reads and writes and the exit statuses.
// `settings_path` and `macro_dir` are shown as given; `hotkey` is the display
// text of the current start/stop hotkey.
std::string help_text(const std::string& settings_path, const std::string& macro_dir,
                      const std::string& hotkey);

}  // namespace corvalt::client

namespace corvalt::client {

// Which input service to use: chosen at start (Wayland where the compositor
// offers virtual devices, X11 otherwise), or forced with --input.
enum class InputChoice { Automatic, X11, Wayland, Gnome };

// Takes "--input x11|wayland|gnome" (or "--input=...") out of `args`, so that the
// rest is parsed as before. A missing or unknown value sets *problem.
InputChoice take_input_choice(std::vector<std::string>& args, std::string* problem);

}  // namespace corvalt::client
