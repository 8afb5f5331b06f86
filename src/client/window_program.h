#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The window program: `corvalt` answers the instance commands itself and
// hands every other command line to it, so that a command does not load the
// toolkit and display libraries first.
namespace corvalt::client {

inline constexpr const char* kWindowProgramName = "corvalt-window";

// Where to look for the window program, in order, given the directory of
// the running client: beside it (the build tree), then the installed place
// (`window_dir_from_bindir` relative to the client's directory, e.g.
// "../libexec/corvalt"). Never PATH: the environment must not choose what
// runs.
std::vector<std::string> window_program_candidates(const std::string& client_dir,
                                                   const std::string& window_dir_from_bindir);

// The directory of the running executable (from /proc/self/exe, else an
// argv[0] with a slash in it); empty when unknown.
std::string own_directory(const char* argv0);

// Replaces this process with the window program, passing `argv` unchanged
// (argv[0] included, so the window still calls itself corvalt; the process
// id stays, so signals to it still reach the window). Returns only when that
// failed, after one line on `err`, with the exit status.
int exec_window_program(char** argv, std::ostream& err);

}  // namespace corvalt::client
