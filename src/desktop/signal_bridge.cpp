#include "desktop/signal_bridge.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace corvalt::desktop {
namespace {

int pipe_fds[2] = {-1, -1};

extern "C" void on_signal(int signal_number) {
  const int saved_errno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  // A full pipe already holds enough wake-ups; the byte may be dropped.
  [[maybe_unused]] const ssize_t n = write(pipe_fds[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

SignalBridge::SignalBridge(std::initializer_list<int> signals_to_catch, QObject* parent)
    : QObject(parent) {
  if (pipe_fds[0] >= 0 || pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(pipe_fds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalBridge::drain);

  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int s : signals_to_catch) sigaction(s, &action, nullptr);
}

SignalBridge::~SignalBridge() {
  // The handlers outlive the bridge only as far as the pipe does: leave both
  // in place so that a late signal still finds a valid descriptor.
  if (notifier_) notifier_->setEnabled(false);
}

void SignalBridge::drain() {
  unsigned char buffer[64];
  for (;;) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) emit received(buffer[i]);
  }
}

}  // namespace corvalt::desktop
