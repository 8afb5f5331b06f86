#pragma once

#include <sys/types.h>

#include <string>

namespace corvalt::test {

// The executable `name` as found on PATH, or empty.
std::string find_on_path(const std::string& name);

// The first line of a file, or of what a shell command prints, without its
// line feed; empty when there is none.
std::string first_line(const std::string& file);
std::string first_output_line(const std::string& command);

// Ends a server a test started and cleans up after it: SIGTERM to the
// process (or to its whole process group), SIGKILL if it is still there 2 s
// later; then its directory goes. `pid` becomes -1, `dir` empty.
void end_server(pid_t& pid, std::string& dir, bool whole_group = false);

}  // namespace corvalt::test
