#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "input/input_service.h"

namespace corvalt {

// Stands in for an input service that is still opening (a desktop portal,
// devices that settle), so that the window can be built and answer at once.
// Once open it forwards everything to the real service; until then it
// synthesises nothing: mice and keyboards made meanwhile throw InputError
// when used before it is open (they make the real ones at their first use
// after), mouse listeners throw, and a keyboard listener hears nothing
// (listen again once it is open). Thread-safe: the service is settled on the thread that opened
// it, and used from any.
class DeferredInputService : public InputService {
 public:
  enum class State { opening, open, failed };

  DeferredInputService() = default;
  DeferredInputService(const DeferredInputService&) = delete;
  DeferredInputService& operator=(const DeferredInputService&) = delete;

  // Settles the stand-in, once: with the service that opened, or with why
  // none could, in words. A second call is ignored.
  void open_with(std::shared_ptr<InputService> service);
  void fail(std::string reason);
  // `callback` runs once the stand-in has settled, on the thread that
  // settled it, or at once here when it has already. Each one given runs.
  void on_settled(std::function<void()> callback);

  State state() const;
  // Why no service opened; empty unless failed.
  std::string failure() const;
  // The service in use, or nullptr while opening or failed.
  std::shared_ptr<InputService> service() const;

  std::unique_ptr<SyntheticMouse> create_mouse() override;
  std::unique_ptr<SyntheticKeyboard> create_keyboard() override;
  std::unique_ptr<Listener> listen_keyboard(KeyboardHandlers handlers) override;
  std::unique_ptr<Listener> listen_mouse(MouseHandlers handlers) override;
  std::string no_recording_note() const override;
  bool can_tell_own_pointer_moves() const override;
  std::optional<Key> lookup_special(std::string_view name) const override;
  OwnInputLog* own_input() override;
  std::unique_ptr<OwnInputFilter> filter_own_input(std::function<bool()> armed) override;
  void activate_window(std::uintptr_t window) override;

 private:
  void settle(State state, std::shared_ptr<InputService> service, std::string reason);
  // The open service; throws InputError while opening or after a failure.
  std::shared_ptr<InputService> require() const;

  mutable std::mutex mu_;
  State state_ = State::opening;
  std::shared_ptr<InputService> service_;
  std::string failure_;
  std::vector<std::function<void()>> settled_;
};

}  // namespace corvalt
