#include "support/fake_input.h"

#include <algorithm>
#include <utility>

namespace corvalt::test {

namespace {

std::string button_text(MouseButton b) {
  return std::string(name(b));
}

}  // namespace

std::string InputCall::text() const {
  switch (kind) {
    case CallKind::Position:
      return "position";
    case CallKind::SetPosition:
      return "move " + std::to_string(x) + " " + std::to_string(y);
    case CallKind::Click:
      return "click " + button_text(button);
    case CallKind::MouseDown:
      return "down " + button_text(button);
    case CallKind::MouseUp:
      return "up " + button_text(button);
    case CallKind::Scroll:
      return "scroll " + std::to_string(x) + " " + std::to_string(y);
    case CallKind::KeyDown:
      return "press " + key.name();
    case CallKind::KeyUp:
      return "release " + key.name();
  }
  return "?";
}

struct FakeInput::State {
  mutable std::mutex m;
  mutable std::condition_variable cv;
  std::vector<InputCall> log;
  Point pointer;
  bool failing = false;
  std::size_t fail_budget = 0;
  bool budget_armed = false;
  std::function<void(const InputCall&)> hook;

  bool listen_failing = false;
  int keyboard_started = 0;
  int mouse_started = 0;
  // The id of the active listener of each kind; 0 when none.
  int keyboard_id = 0;
  int mouse_id = 0;
  KeyboardHandlers keyboard;
  MouseHandlers mouse;

  // What the fake's mice and keyboards sent, as a backend notes it.
  OwnInputLog own;
  std::function<bool()> own_armed;
  std::vector<std::uintptr_t> activated;

  // Records a call (or throws when failing) and runs the hook outside the lock.
  // `apply` runs under the lock, before the call is logged.
  template <typename F>
  InputCall record(InputCall call, F&& apply) {
    std::function<void(const InputCall&)> h;
    {
      std::lock_guard lk(m);
      if (failing) throw InputError("fake input: synthesis fails");
      if (budget_armed) {
        if (fail_budget == 0) {
          failing = true;
          throw InputError("fake input: synthesis fails");
        }
        --fail_budget;
      }
      apply(call);
      call.at = Clock::now();
      note_own(call);
      log.push_back(call);
      h = hook;
    }
    cv.notify_all();
    if (h) h(call);
    return call;
  }
  InputCall record(InputCall call) {
    return record(std::move(call), [](InputCall&) {});
  }

  void note_own(const InputCall& call) {
    const int button = static_cast<int>(call.button);
    switch (call.kind) {
      case CallKind::SetPosition:
        own.note_move(pointer, call.at);
        break;
      case CallKind::Click:
        own.note_button(button, true, pointer, call.at);
        own.note_button(button, false, pointer, call.at);
        break;
      case CallKind::MouseDown:
      case CallKind::MouseUp:
        own.note_button(button, call.kind == CallKind::MouseDown, pointer, call.at);
        break;
      case CallKind::KeyDown:
      case CallKind::KeyUp:
        own.note_key(FakeInput::key_code(call.key), call.kind == CallKind::KeyDown, call.at);
        break;
      default:
        break;
    }
  }
};

namespace {

InputCall make_call(CallKind kind, int x = 0, int y = 0, MouseButton b = MouseButton::Left,
                    Key key = {}) {
  InputCall c;
  c.kind = kind;
  c.x = x;
  c.y = y;
  c.button = b;
  c.key = std::move(key);
  return c;
}

class FakeMouse : public SyntheticMouse {
 public:
  explicit FakeMouse(std::shared_ptr<FakeInput::State> s) : s_(std::move(s)) {}
  Point position() override {
    InputCall c = make_call(CallKind::Position);
    c = s_->record(c, [&](InputCall& call) {
      call.x = s_->pointer.x;
      call.y = s_->pointer.y;
    });
    return {c.x, c.y};
  }
  void set_position(int x, int y) override {
    s_->record(make_call(CallKind::SetPosition, x, y), [&](InputCall&) { s_->pointer = {x, y}; });
  }
  void click(MouseButton b) override { s_->record(make_call(CallKind::Click, 0, 0, b)); }
  void press(MouseButton b) override { s_->record(make_call(CallKind::MouseDown, 0, 0, b)); }
  void release(MouseButton b) override { s_->record(make_call(CallKind::MouseUp, 0, 0, b)); }
  void scroll(int dx, int dy) override { s_->record(make_call(CallKind::Scroll, dx, dy)); }

 private:
  std::shared_ptr<FakeInput::State> s_;
};

class FakeKeyboard : public SyntheticKeyboard {
 public:
  explicit FakeKeyboard(std::shared_ptr<FakeInput::State> s) : s_(std::move(s)) {}
  void press(const Key& k) override {
    s_->record(make_call(CallKind::KeyDown, 0, 0, MouseButton::Left, k));
  }
  void release(const Key& k) override {
    s_->record(make_call(CallKind::KeyUp, 0, 0, MouseButton::Left, k));
  }

 private:
  std::shared_ptr<FakeInput::State> s_;
};

class FakeListener : public Listener {
 public:
  FakeListener(std::shared_ptr<FakeInput::State> s, bool keyboard, int id)
      : s_(std::move(s)), keyboard_(keyboard), id_(id) {}
  ~FakeListener() override { stop(); }
  void stop() override {
    std::lock_guard lk(s_->m);
    int& active = keyboard_ ? s_->keyboard_id : s_->mouse_id;
    if (active == id_) {
      active = 0;
      if (keyboard_)
        s_->keyboard = {};
      else
        s_->mouse = {};
    }
  }

 private:
  std::shared_ptr<FakeInput::State> s_;
  bool keyboard_;
  int id_;
};

}  // namespace

FakeInput::FakeInput() : state_(std::make_shared<State>()) {}

int FakeInput::key_code(const Key& key) {
  return static_cast<int>(std::hash<std::string>{}(key.name()) & 0xffff);
}

OwnInputLog* FakeInput::own_input() {
  return &state_->own;
}

namespace {

class FakeOwnInputFilter : public OwnInputFilter {
 public:
  explicit FakeOwnInputFilter(std::shared_ptr<FakeInput::State> s) : s_(std::move(s)) {}
  ~FakeOwnInputFilter() override {
    std::lock_guard lk(s_->m);
    s_->own_armed = nullptr;
  }
  int dropped_presses() const override { return 0; }

 private:
  std::shared_ptr<FakeInput::State> s_;
};

}  // namespace

std::unique_ptr<OwnInputFilter> FakeInput::filter_own_input(std::function<bool()> armed) {
  std::lock_guard lk(state_->m);
  state_->own_armed = std::move(armed);
  return std::make_unique<FakeOwnInputFilter>(state_);
}

bool FakeInput::own_input_armed() const {
  std::function<bool()> armed;
  {
    std::lock_guard lk(state_->m);
    armed = state_->own_armed;
  }
  return armed && armed();
}

void FakeInput::activate_window(std::uintptr_t window) {
  std::lock_guard lk(state_->m);
  state_->activated.push_back(window);
}

std::vector<std::uintptr_t> FakeInput::activated_windows() const {
  std::lock_guard lk(state_->m);
  return state_->activated;
}
FakeInput::~FakeInput() = default;

std::unique_ptr<SyntheticMouse> FakeInput::create_mouse() {
  return std::make_unique<FakeMouse>(state_);
}

std::unique_ptr<SyntheticKeyboard> FakeInput::create_keyboard() {
  return std::make_unique<FakeKeyboard>(state_);
}

std::unique_ptr<Listener> FakeInput::listen_keyboard(KeyboardHandlers handlers) {
  std::lock_guard lk(state_->m);
  if (state_->listen_failing) throw InputError("fake input: global listening fails");
  int id = ++state_->keyboard_started;
  state_->keyboard_id = id;
  state_->keyboard = std::move(handlers);
  return std::make_unique<FakeListener>(state_, true, id);
}

std::unique_ptr<Listener> FakeInput::listen_mouse(MouseHandlers handlers) {
  std::lock_guard lk(state_->m);
  if (state_->listen_failing) throw InputError("fake input: global listening fails");
  int id = ++state_->mouse_started;
  state_->mouse_id = id;
  state_->mouse = std::move(handlers);
  return std::make_unique<FakeListener>(state_, false, id);
}

std::vector<InputCall> FakeInput::calls() const {
  std::lock_guard lk(state_->m);
  return state_->log;
}

std::vector<std::string> FakeInput::texts() const {
  std::vector<std::string> out;
  for (const auto& c : calls())
    if (c.kind != CallKind::Position) out.push_back(c.text());
  return out;
}

std::size_t FakeInput::count(CallKind kind) const {
  std::lock_guard lk(state_->m);
  return static_cast<std::size_t>(std::count_if(
      state_->log.begin(), state_->log.end(), [&](const InputCall& c) { return c.kind == kind; }));
}

std::size_t FakeInput::size() const {
  std::lock_guard lk(state_->m);
  return state_->log.size();
}

void FakeInput::clear() {
  std::lock_guard lk(state_->m);
  state_->log.clear();
}

bool FakeInput::wait_until(const std::function<bool(const std::vector<InputCall>&)>& pred,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock lk(state_->m);
  return state_->cv.wait_for(lk, timeout, [&] { return pred(state_->log); });
}

bool FakeInput::wait_for(CallKind kind, std::size_t n, std::chrono::milliseconds timeout) const {
  return wait_until(
      [&](const std::vector<InputCall>& log) {
        return static_cast<std::size_t>(std::count_if(
                   log.begin(), log.end(), [&](const auto& c) { return c.kind == kind; })) >= n;
      },
      timeout);
}

void FakeInput::set_pointer(Point p) {
  std::lock_guard lk(state_->m);
  state_->pointer = p;
}

Point FakeInput::pointer() const {
  std::lock_guard lk(state_->m);
  return state_->pointer;
}

void FakeInput::fail_synthesis(bool on) {
  std::lock_guard lk(state_->m);
  state_->failing = on;
  state_->budget_armed = false;
}

void FakeInput::fail_after(std::size_t n) {
  std::lock_guard lk(state_->m);
  state_->failing = false;
  state_->budget_armed = true;
  state_->fail_budget = n;
}

void FakeInput::on_call(std::function<void(const InputCall&)> hook) {
  std::lock_guard lk(state_->m);
  state_->hook = std::move(hook);
}

void FakeInput::fail_listening(bool on) {
  std::lock_guard lk(state_->m);
  state_->listen_failing = on;
}

bool FakeInput::keyboard_listening() const {
  std::lock_guard lk(state_->m);
  return state_->keyboard_id != 0;
}

bool FakeInput::mouse_listening() const {
  std::lock_guard lk(state_->m);
  return state_->mouse_id != 0;
}

int FakeInput::keyboard_listeners_started() const {
  std::lock_guard lk(state_->m);
  return state_->keyboard_started;
}

int FakeInput::mouse_listeners_started() const {
  std::lock_guard lk(state_->m);
  return state_->mouse_started;
}

KeyboardHandlers FakeInput::keyboard_handlers() const {
  std::lock_guard lk(state_->m);
  return state_->keyboard;
}

MouseHandlers FakeInput::mouse_handlers() const {
  std::lock_guard lk(state_->m);
  return state_->mouse;
}

bool FakeInput::push_key_press(const Key& key) {
  auto h = keyboard_handlers().on_press;
  if (!h) return false;
  h(key);
  return true;
}

bool FakeInput::push_key_release(const Key& key) {
  auto h = keyboard_handlers().on_release;
  if (!h) return false;
  h(key);
  return true;
}

bool FakeInput::push_move(int x, int y) {
  auto h = mouse_handlers().on_move;
  if (!h) return false;
  h(x, y);
  return true;
}

bool FakeInput::push_click(int x, int y, MouseButton button, bool pressed) {
  auto h = mouse_handlers().on_click;
  if (!h) return false;
  h(x, y, button, pressed);
  return true;
}

bool FakeInput::push_scroll(int x, int y, int dx, int dy) {
  auto h = mouse_handlers().on_scroll;
  if (!h) return false;
  h(x, y, dx, dy);
  return true;
}

}  // namespace corvalt::test
