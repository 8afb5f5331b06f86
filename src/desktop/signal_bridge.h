#pragma once

#include <QObject>
#include <initializer_list>

class QSocketNotifier;

namespace corvalt::desktop {

// Turns POSIX signals into a Qt signal on the UI thread. The handler only
// writes the signal number into a pipe (a self-pipe: write() is safe in a
// handler, Qt calls are not); a socket notifier on the pipe's read end emits
// `received` from the event loop.
//
// One bridge per process; the handlers stay installed for its life, so a
// second signal while the first is being handled is delivered again instead
// of killing the process half-way through its shutdown.
class SignalBridge : public QObject {
  Q_OBJECT

 public:
  // Installs handlers for the given signals; `ok()` tells whether that worked.
  SignalBridge(std::initializer_list<int> signals_to_catch, QObject* parent = nullptr);
  ~SignalBridge() override;
  SignalBridge(const SignalBridge&) = delete;
  SignalBridge& operator=(const SignalBridge&) = delete;

  bool ok() const { return notifier_ != nullptr; }

 signals:
  void received(int signal_number);

 private:
  void drain();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace corvalt::desktop
