#include "input/input_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace corvalt {

namespace {

constexpr const char* kGuardName = "corvalt-guard";

}  // namespace

std::string guard_program_path() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  for (const fs::path& candidate :
       {self.parent_path() / kGuardName,
        self.parent_path() / ".." / "libexec" / "corvalt" / kGuardName}) {
    if (access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
  }
  return {};
}

std::shared_ptr<InputGuard> InputGuard::start(const std::string& backend,
                                              const std::string& display, std::string* error) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<InputGuard> {
    if (error) *error = why;
    return nullptr;
  };
  const std::string program = guard_program_path();
  if (program.empty()) return fail(std::string(kGuardName) + " is not installed");
  // A socket pair rather than a pipe: a note to a guard that has gone is
  // dropped without SIGPIPE, and each note arrives whole.
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
    return fail(std::string("cannot make a socket pair: ") + std::strerror(errno));
  // The guard only reads.
  shutdown(fds[1], SHUT_RD);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy: only the read end crosses.
  posix_spawn_file_actions_adddup2(&actions, fds[0], kGuardNotesFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> args{program, backend, display};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return fail("cannot start " + program + ": " + std::strerror(rc));
  }
  return std::shared_ptr<InputGuard>(new InputGuard(fds[1], pid));
}

std::shared_ptr<InputGuard> start_input_guard(const std::string& backend,
                                              const std::string& display) {
  if (guard_program_path().empty()) return nullptr;
  std::string error;
  auto guard = InputGuard::start(backend, display, &error);
  if (!guard)
    std::fprintf(stderr, "Corvalt: keys held when the window ends abruptly may stay held: %s\n",
                 error.c_str());
  return guard;
}

InputGuard::~InputGuard() {
  close(fd_);
  // It ends at once; one that hangs (a display that stopped answering)
  // must not hold up the window's close, and ends with the window anyway.
  for (int i = 0; i < 50; ++i) {
    const pid_t done = waitpid(pid_, nullptr, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) return;
    usleep(10000);
  }
}

void InputGuard::write_note(GuardNote::Kind kind, std::uint32_t code, bool down) {
  const GuardNote note{.kind = kind, .down = static_cast<std::uint8_t>(down), .code = code};
  // A guard that died must not stop the input or the window: a failed
  // write is dropped; nor may a guard that stalls hold up a run.
  while (send(fd_, &note, sizeof note, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
  }
}

}  // namespace corvalt
