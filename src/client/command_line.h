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

// An input backend as the command line names it: the word --input takes and
// what --help says of it (lines without their indent).
struct InputOption {
  std::string name;
  std::string help;
};

// The usage line alone, for the error case.
std::string usage_line(const std::vector<InputOption>& inputs);

// What --help shows besides its fixed text.
struct HelpFacts {
  std::string settings_path;  // shown as given
  std::string macro_dir;      // shown as given
  std::string hotkey;         // the display text of the current start/stop hotkey
  std::vector<InputOption> inputs;
  // Whether the hotkey hears keys typed into every application here.
  bool hotkey_global = true;
};

// The full --help text: usage, what the program does, the input backends,
// the commands, the hotkey in force, the files it reads and writes and the
// exit statuses.
std::string help_text(const HelpFacts& facts);

}  // namespace corvalt::client

namespace corvalt::client {

// Takes "--input NAME" (or "--input=NAME") out of `args`, so that the rest
// is parsed as before, and returns NAME; empty when none was given (the
// automatic choice). A missing value, or one not in `names` (unless `names`
// is empty: the window program checks it), sets *problem.
std::string take_input_choice(std::vector<std::string>& args, const std::vector<std::string>& names,
                              std::string* problem);

}  // namespace corvalt::client
