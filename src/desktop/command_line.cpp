#include "desktop/command_line.h"

namespace corvalt::desktop {

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  if (args.empty()) return parsed;
  if (args.size() > 1) {
    parsed.request = CommandLineRequest::Invalid;
    parsed.problem = "too many arguments";
    return parsed;
  }
  const std::string& arg = args.front();
  if (arg == "-h" || arg == "--help") {
    parsed.request = CommandLineRequest::Help;
  } else if (arg == "--version") {
    parsed.request = CommandLineRequest::Version;
  } else {
    parsed.request = CommandLineRequest::Invalid;
    parsed.problem =
        (!arg.empty() && arg.front() == '-' ? "unknown option '" : "unexpected argument '") + arg +
        "'";
  }
  return parsed;
}

std::string version_text() {
  return std::string("Corvalt ") + CORVALT_VERSION;
}

std::string usage_line() {
  return "Usage: corvalt [--help | --version]";
}

std::string help_text(const std::string& settings_path, const std::string& macro_dir,
                      const std::string& hotkey) {
  return usage_line() +
         "\n"
         "\n"
         "Repeats a mouse click, a key combination or a pointer wiggle at a fixed\n"
         "interval, and records and plays back mouse and keyboard macros, on an X11\n"
         "desktop. Without options it opens its window; a second start brings the\n"
         "running window to the front instead of opening another.\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "      --input x11|wayland\n"
         "                 click and type through X11 (XTEST) or through the Wayland\n"
         "                 compositor's virtual pointer and keyboard (sway and other\n"
         "                 wlroots compositors); by default Wayland where offered\n"
         "\n"
         "Start/stop hotkey: " +
         hotkey +
         "\n"
         "  Global: it works while other applications have the focus. Change it in\n"
         "  the window's \"Start / Stop Hotkey\" card.\n"
         "\n"
         "Files:\n"
         "  " +
         settings_path +
         "\n"
         "      the settings, written when the window closes (also on SIGTERM,\n"
         "      SIGINT and SIGHUP, which close the window)\n"
         "  " +
         macro_dir +
         "\n"
         "      the saved macros, one JSON file each\n"
         "\n"
         "Corvalt needs an X11 session; under Wayland its clicks, keys and hotkey\n"
         "reach only X11 (XWayland) applications.\n";
}

}  // namespace corvalt::desktop

namespace corvalt::desktop {

InputChoice take_input_choice(std::vector<std::string>& args, std::string* problem) {
  InputChoice choice = InputChoice::Automatic;
  for (std::size_t i = 0; i < args.size();) {
    std::string value;
    std::size_t taken = 1;
    if (args[i] == "--input") {
      if (i + 1 >= args.size()) {
        *problem = "option '--input' needs a value: x11 or wayland";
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
    if (value == "x11") {
      choice = InputChoice::X11;
    } else if (value == "wayland") {
      choice = InputChoice::Wayland;
    } else {
      *problem = "unknown input '" + value + "' (use x11 or wayland)";
      return choice;
    }
  }
  return choice;
}

}  // namespace corvalt::desktop
