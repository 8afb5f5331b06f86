#include "client/window_program.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "client/command_line.h"

namespace corvalt::client {

std::vector<std::string> window_program_candidates(const std::string& client_dir,
                                                   const std::string& window_dir_from_bindir) {
  if (client_dir.empty()) return {};
  std::vector<std::string> candidates = {client_dir + "/" + kWindowProgramName};
  if (!window_dir_from_bindir.empty()) {
    // An absolute install directory stands as it is.
    const std::string dir = window_dir_from_bindir.front() == '/'
                                ? window_dir_from_bindir
                                : client_dir + "/" + window_dir_from_bindir;
    candidates.push_back(dir + "/" + kWindowProgramName);
  }
  return candidates;
}

std::string own_directory(const char* argv0) {
  std::string path;
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) {
    path.assign(buffer, static_cast<std::size_t>(n));
  } else if (argv0 && std::strchr(argv0, '/')) {
    if (char* real = realpath(argv0, nullptr)) {
      path = real;
      std::free(real);
    }
  }
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int exec_window_program(char** argv, std::ostream& err) {
  const auto candidates =
      window_program_candidates(own_directory(argv[0]), CORVALT_WINDOW_DIR_FROM_BINDIR);
  for (const std::string& candidate : candidates) {
    execv(candidate.c_str(), argv);
    if (errno != ENOENT) {
      err << "corvalt: cannot start the window program " << candidate << ": "
          << std::strerror(errno) << "\n";
      return kExitFailure;
    }
  }
  err << "corvalt: the window program " << kWindowProgramName << " is missing";
  if (!candidates.empty()) {
    err << " (looked for " << candidates.front();
    for (std::size_t i = 1; i < candidates.size(); ++i) err << " and " << candidates[i];
    err << ")";
  }
  err << "\n";
  return kExitFailure;
}

}  // namespace corvalt::client
