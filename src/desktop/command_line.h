#pragma once

#include <string>
#include <vector>

namespace corvalt::desktop {

// What the command line asks for. The program takes no arguments of its own
// beyond these two; anything else is a usage error.
enum class CommandLineRequest { Run, Help, Version, Invalid };

struct ParsedCommandLine {
  CommandLineRequest request = CommandLineRequest::Run;
  std::string problem;  // for Invalid: what was wrong, e.g. "unknown option '--foo'"
};

// The arguments after the program name.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

// "Corvalt 0.1".
std::string version_text();

// The usage line alone, for the error case.
std::string usage_line();

// The full --help text: usage, what the program does, the hotkey in force and
// the files it reads and writes. `settings_path` and `macro_dir` are shown as
// given; `hotkey` is the display text of the current start/stop hotkey.
std::string help_text(const std::string& settings_path, const std::string& macro_dir,
                      const std::string& hotkey);

}  // namespace corvalt::desktop

namespace corvalt::desktop {

// Which input service to use: chosen at start (Wayland where the compositor
// offers virtual devices, X11 otherwise), or forced with --input.
enum class InputChoice { Automatic, X11, Wayland };

// Takes "--input x11|wayland" (or "--input=...") out of `args`, so that the
// rest is parsed as before. A missing or unknown value sets *problem.
InputChoice take_input_choice(std::vector<std::string>& args, std::string* problem);

}  // namespace corvalt::desktop
