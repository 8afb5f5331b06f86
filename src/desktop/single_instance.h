#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/instance_command.h"

namespace corvalt::desktop {

enum class InstanceRole {
  Primary,    // this process now answers for the user and display
  Secondary,  // another process does; it was asked to show its window
  Unguarded,  // no private place for the socket: run without the guard
};

// Secondary: what the running instance said when asked to show its window.
enum class InstanceAnswer { None, Shown };

struct InstanceClaim {
  InstanceRole role = InstanceRole::Unguarded;
  // Secondary: whether the running one answered. Unguarded: why.
  std::string detail;
  InstanceAnswer answer = InstanceAnswer::None;
};

// One Corvalt per user and display. The first process listens on a local
// socket in a directory only the user can enter; a later one connects, asks
// it to show its window and leaves, and `corvalt --toggle` and the other
// commands reach it the same way (their side is client/instance_client.h,
// free of Qt for the small command client). A socket left behind by a crashed process
// refuses connections and is replaced, and a lock file held while claiming
// keeps two simultaneous starts from both becoming the first.
//
// Only the user's own processes are served (the socket is 0600 in a private
// directory, and the peer's user id is checked besides); a request that is
// not one line of the protocol, too long or too slow to arrive is dropped
// without an answer. Nothing here blocks the event loop on a peer.
// Without XDG_RUNTIME_DIR (a start from su, cron or a bare ssh session) Qt
// warns on every start and makes a directory of its own under /tmp: before
// the application object exists, this names the program's private
// ~/.corvalt/run instead, where the instance socket then lives as well. A
// runtime directory that is set stays as it is.
void settle_runtime_dir();

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // How long a peer has to send its request, and the most connections
  // served at once (more are closed at once).
  static constexpr int kRequestTimeoutMs = 2000;
  static constexpr int kMaxPeers = 16;
  // While an answer is on its way, the peer hears "wait" this often, so
  // that its time-out runs from the last sign of life (a `play` waits for
  // a listing that may read large files for seconds).
  static constexpr int kStillWorkingMs = 1000;

  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // Becomes the first instance, or asks the running one to show its window.
  // Blocks for at most a few seconds.
  InstanceClaim claim();

  // Asked when another start wants the window shown: true when it was shown,
  // false when the window is closing (the other start then takes over).
  void set_activation_handler(std::function<bool()> handler) { handler_ = std::move(handler); }
  // Carries out a command on the UI thread and says how it went, through
  // the function it is given: at once or later; a function dropped without
  // a call answers "closing", as does a command without a handler.
  using Answer = std::function<void(const CommandReply&)>;
  using CommandHandler = std::function<void(const InstanceCommand&, Answer)>;
  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }

 private:
  struct Exchange;
  void serve(int fd);
  // Gives `reply` the answer line (empty: none), at once or later.
  void answer(const std::string& line, std::function<void(const std::string&)> reply);

  // Listens on the socket at `where`, replacing a stale one; the reason
  // when it cannot.
  std::optional<std::string> listen_at(const std::string& where);

  std::vector<std::pair<int, std::string>> listeners_;  // descriptor, path
  int peers_ = 0;
  std::function<bool()> handler_;
  CommandHandler command_handler_;
};

}  // namespace corvalt::desktop
