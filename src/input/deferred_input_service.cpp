#include "input/deferred_input_service.h"

#include <utility>

namespace corvalt {
namespace {

// A keyboard listener asked for before the service opened: it hears
// nothing, and the window listens again once the service is open.
class IdleListener : public Listener {
 public:
  void stop() override {}
};

// The open service behind `input`; throws InputError before it opened or
// after it failed.
std::shared_ptr<InputService> open_service(const DeferredInputService& input) {
  if (auto service = input.service()) return service;
  if (input.state() == DeferredInputService::State::failed) throw InputError(input.failure());
  throw InputError("still connecting to the desktop");
}

// A mouse asked for before the service opened (a runner is built with the
// window): the real one is made at its first use, once the service is open.
class DeferredMouse : public SyntheticMouse {
 public:
  explicit DeferredMouse(DeferredInputService& input) : input_(input) {}
  Point position() override { return real().position(); }
  void set_position(int x, int y) override { real().set_position(x, y); }
  bool reads_position() const override { return real().reads_position(); }
  void move_by(int dx, int dy) override { real().move_by(dx, dy); }
  void click(MouseButton button) override { real().click(button); }
  void press(MouseButton button) override { real().press(button); }
  void release(MouseButton button) override { real().release(button); }
  void scroll(int dx, int dy) override { real().scroll(dx, dy); }
  void settle() override { real().settle(); }

 private:
  SyntheticMouse& real() const {
    std::lock_guard lock(mu_);
    if (!real_) real_ = open_service(input_)->create_mouse();
    return *real_;
  }
  DeferredInputService& input_;
  mutable std::mutex mu_;
  mutable std::unique_ptr<SyntheticMouse> real_;
};

// The keyboard's counterpart of DeferredMouse.
class DeferredKeyboard : public SyntheticKeyboard {
 public:
  explicit DeferredKeyboard(DeferredInputService& input) : input_(input) {}
  void press(const Key& key) override { real().press(key); }
  void release(const Key& key) override { real().release(key); }
  void settle() override { real().settle(); }

 private:
  SyntheticKeyboard& real() {
    std::lock_guard lock(mu_);
    if (!real_) real_ = open_service(input_)->create_keyboard();
    return *real_;
  }
  DeferredInputService& input_;
  std::mutex mu_;
  std::unique_ptr<SyntheticKeyboard> real_;
};

}  // namespace

void DeferredInputService::open_with(std::shared_ptr<InputService> service) {
  settle(State::open, std::move(service), {});
}

void DeferredInputService::fail(std::string reason) {
  settle(State::failed, nullptr, std::move(reason));
}

void DeferredInputService::settle(State state, std::shared_ptr<InputService> service,
                                  std::string reason) {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mu_);
    if (state_ != State::opening) return;
    state_ = state;
    service_ = std::move(service);
    failure_ = std::move(reason);
    callbacks = std::exchange(settled_, {});
  }
  for (const auto& callback : callbacks)
    if (callback) callback();
}

void DeferredInputService::on_settled(std::function<void()> callback) {
  {
    std::lock_guard lock(mu_);
    if (state_ == State::opening) {
      settled_.push_back(std::move(callback));
      return;
    }
  }
  if (callback) callback();
}

DeferredInputService::State DeferredInputService::state() const {
  std::lock_guard lock(mu_);
  return state_;
}

std::string DeferredInputService::failure() const {
  std::lock_guard lock(mu_);
  return failure_;
}

std::shared_ptr<InputService> DeferredInputService::service() const {
  std::lock_guard lock(mu_);
  return service_;
}

std::shared_ptr<InputService> DeferredInputService::require() const {
  return open_service(*this);
}

std::unique_ptr<SyntheticMouse> DeferredInputService::create_mouse() {
  if (state() == State::opening) return std::make_unique<DeferredMouse>(*this);
  return require()->create_mouse();
}

std::unique_ptr<SyntheticKeyboard> DeferredInputService::create_keyboard() {
  if (state() == State::opening) return std::make_unique<DeferredKeyboard>(*this);
  return require()->create_keyboard();
}

std::unique_ptr<Listener> DeferredInputService::listen_keyboard(KeyboardHandlers handlers) {
  if (state() == State::opening) return std::make_unique<IdleListener>();
  return require()->listen_keyboard(std::move(handlers));
}

std::unique_ptr<Listener> DeferredInputService::listen_mouse(MouseHandlers handlers) {
  return require()->listen_mouse(std::move(handlers));
}

std::string DeferredInputService::no_recording_note() const {
  if (auto open = service()) return open->no_recording_note();
  return InputService::no_recording_note();
}

bool DeferredInputService::can_tell_own_pointer_moves() const {
  if (auto open = service()) return open->can_tell_own_pointer_moves();
  return InputService::can_tell_own_pointer_moves();
}

std::optional<Key> DeferredInputService::lookup_special(std::string_view name) const {
  if (auto open = service()) return open->lookup_special(name);
  return InputService::lookup_special(name);
}

OwnInputLog* DeferredInputService::own_input() {
  if (auto open = service()) return open->own_input();
  return nullptr;
}

std::unique_ptr<OwnInputFilter> DeferredInputService::filter_own_input(
    std::function<bool()> armed) {
  if (auto open = service()) return open->filter_own_input(std::move(armed));
  return nullptr;
}

void DeferredInputService::activate_window(std::uintptr_t window) {
  if (auto open = service()) open->activate_window(window);
}

}  // namespace corvalt
