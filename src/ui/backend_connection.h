#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "input/deferred_input_service.h"
#include "model/instance_command.h"

namespace corvalt::ui {

// The window's side of an input service that opens in the background: what
// the run button says meanwhile, and the one run asked for before it was
// ready (the last asked for), started once it is, or refused with the
// reason it cannot be, also to the command that asked. UI thread.
class BackendConnection : public QObject {
  Q_OBJECT

 public:
  using Answer = std::function<void(const CommandReply&)>;

  explicit BackendConnection(std::shared_ptr<DeferredInputService> input,
                             QObject* parent = nullptr);
  ~BackendConnection() override;

  bool ready() const;
  // Why the input service could not open; nothing while it opens or once
  // open.
  std::optional<QString> failure() const;
  // The run button's stopped text while the service is not open.
  std::optional<QString> button_text() const;

  // A toggle before the service is open: keeps `start` to be run once it
  // is (a waiting run is dropped instead: the toggle that cancels it), or,
  // when the service failed, says why in the window. False once open: the
  // toggle is the caller's to carry out.
  bool hold_toggle(std::function<void()> start);
  bool run_waiting() const { return static_cast<bool>(waiting_); }
  // The command that asked for the waiting run gets its answer once that
  // run has started, or been refused or dropped.
  void answer_when_settled(Answer answer);

 signals:
  // The service is open: the window attaches what listens, then the
  // waiting run starts.
  void opened();
  // The service could not open; `reason` in words.
  void failed(const QString& reason);
  // A run began or stopped waiting.
  void waiting_changed();

 private:
  void on_settled();
  void drop_waiting(const CommandReply& reply);

  std::shared_ptr<DeferredInputService> input_;
  std::function<void()> waiting_;
  Answer answer_;
};

}  // namespace corvalt::ui
