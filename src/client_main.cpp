// The `corvalt` command: answers --toggle, --start, --stop, --play and
// --status itself, over the instance socket, and hands every other command
// line to the window program. It links nothing but the C and C++ runtime,
// so a command bound to a desktop shortcut costs about what starting
// /bin/true does, not the loading of the toolkit and display libraries.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "client/command_line.h"
#include "client/window_program.h"

int main(int argc, char** argv) {
  using namespace corvalt::client;
  std::vector<std::string> args;
  if (argc > 1) args.assign(argv + 1, argv + argc);
  // The backends built in, "x11,wayland,gnome": a command with a choice
  // that is not one of them goes to the window program, which says so.
  std::vector<std::string> input_names;
  for (std::string_view rest = CORVALT_INPUT_NAMES; !rest.empty();) {
    const auto comma = rest.find(',');
    input_names.emplace_back(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  std::string input_problem;
  take_input_choice(args, input_names, &input_problem);
  if (input_problem.empty()) {
    const ParsedCommandLine parsed = parse_command_line(args);
    if (parsed.request == CommandLineRequest::Command)
      return run_instance_command(parsed.command, std::cout, std::cerr);
  }
  return exec_window_program(argv, std::cerr);
}
