#include "wayland_peers.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/server_process.h"
#include "support/temp_home.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace corvalt::test {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

void run_to_end(InputService& input,
                const std::function<void(AutoAction&, std::function<void()>)>& start) {
  AutoAction action(input);
  std::atomic<bool> done{false};
  start(action, [&] {
    done = true;
    done.notify_all();
  });
  done.wait(false);
}

std::shared_ptr<EventRecord> macro_event(const MacroEvent& e) {
  return EventRecord::from_event(e);
}

std::shared_ptr<EventRecord> macro_click(int x, int y, MouseButton button, bool pressed,
                                         std::int64_t delay_ms) {
  return macro_event({.kind = EventKind::Click,
                      .delay_ms = delay_ms,
                      .x = x,
                      .y = y,
                      .button = button,
                      .pressed = pressed});
}

int compositor_test_main(int argc, char** argv, const std::string& program,
                         const std::string& skip_note,
                         const std::function<std::shared_ptr<void>(std::string* error)>& start) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  if (find_on_path(program).empty()) {
    std::cout << "SKIPPED: " << skip_note << std::endl;
    return 77;
  }
  TempHome home;
  std::string error;
  const std::shared_ptr<void> desktop = start(&error);
  if (!desktop) {
    std::cerr << "cannot start " << program << ": " << error << std::endl;
    return 1;
  }
  ProbeClient client;
  if (!client.start(CORVALT_WAYLAND_PROBE, &error)) {
    std::cerr << error << std::endl;
    return 1;
  }
  ProbedInput::probe = &client;
  return RUN_ALL_TESTS();
}

std::vector<std::string> key_events(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind("key_", 0) == 0) {
      const auto w = words(l);
      out.push_back(w[0] + " " + w[1]);
    }
  return out;
}

using Lines = std::vector<std::string>;

void ProbedInput::SetUp() {
  input_ = open_service();
  ASSERT_TRUE(input_);
  mouse_ = input_->create_mouse();
  keyboard_ = input_->create_keyboard();
  probe->clear();
}

void ProbedInput::settle_at(int x, int y) {
  mouse_->set_position(x, y);
  ASSERT_TRUE(probe->wait_for_line("move " + std::to_string(x) + " " + std::to_string(y)))
      << ::testing::PrintToString(probe->lines());
}

void ProbedInput::check_click_runs() {
  struct Case {
    MouseButton button;
    const char* word;
    int count;
  };
  for (const Case c : {Case{MouseButton::Left, "left", 3}, Case{MouseButton::Right, "right", 2},
                       Case{MouseButton::Middle, "middle", 1}}) {
    SCOPED_TRACE(c.word);
    settle_at(640, 400);
    probe->clear();
    run_to_end([&](AutoAction& a, auto done) {
      RunRequest r;
      r.action = ActionKind::Click;
      r.mouse_button = c.button;
      r.interval_ms = 1;
      r.count = c.count;
      a.start(r, done);
    });
    settle_at(641, 401);
    const Lines lines = probe->lines();
    EXPECT_EQ(count_prefix(lines, std::string("press ") + c.word + " 640 400"), c.count);
    EXPECT_EQ(count_prefix(lines, std::string("release ") + c.word + " 640 400"), c.count);
    EXPECT_EQ(count_prefix(lines, "press "), c.count);
  }
}

void ProbedInput::check_key_combination() {
  run_to_end([&](AutoAction& a, auto done) {
    RunRequest r;
    r.action = ActionKind::Key;
    r.key_combo = {"ctrl", "shift", "a"};
    r.count = 1;
    a.start(r, done);
  });
  ASSERT_TRUE(probe->wait_for([](const Lines& l) { return key_events(l).size() >= 6; }));
  EXPECT_EQ(key_events(probe->lines()),
            (Lines{"key_press 1000021", "key_press 1000020", "key_press 41", "key_release 41",
                   "key_release 1000020", "key_release 1000021"}));
}

void ProbedInput::check_wiggle() {
  EXPECT_FALSE(mouse_->reads_position());
  settle_at(400, 300);
  probe->clear();
  run_to_end([&](AutoAction& a, auto done) {
    RunRequest r;
    r.action = ActionKind::Wiggle;
    r.wiggle_shape = WiggleShape::Circle;
    r.interval_ms = 2;
    r.count = 1;
    a.start(r, done);
  });
  ASSERT_TRUE(
      probe->wait_for([](const Lines& l) { return !l.empty() && l.back() == "move 400 300"; }));
  std::set<std::pair<int, int>> on_path;
  for (const Point& p : wiggle_path(WiggleShape::Circle)) on_path.insert({400 + p.x, 300 + p.y});
  std::set<std::pair<int, int>> seen;
  for (const auto& l : probe->lines()) {
    const auto w = words(l);
    if (w[0] != "move") continue;
    const std::pair<int, int> at{std::stoi(w[1]), std::stoi(w[2])};
    if (at == std::pair{400, 300}) continue;
    EXPECT_TRUE(on_path.contains(at)) << l;
    seen.insert(at);
  }
  EXPECT_EQ(seen, on_path);

  // Stopped halfway along a path, it still undoes exactly its moves.
  settle_at(600, 350);
  probe->clear();
  {
    AutoAction action(*input_);
    action.start(RunRequest{
        .action = ActionKind::Wiggle, .interval_ms = 3, .wiggle_shape = WiggleShape::Heart});
    ASSERT_TRUE(probe->wait_for([](const Lines& l) { return count_prefix(l, "move") >= 15; }));
    action.stop();
  }
  EXPECT_TRUE(probe->wait_for([](const Lines& l) { return l.back() == "move 600 350"; }))
      << ::testing::PrintToString(probe->lines());
}

void ProbedInput::check_macro_playback() {
  // The press waits a while, or the probe's toolkit may fold the move into
  // the next one.
  const EventList macro{
      macro_event({.kind = EventKind::Move, .x = 300, .y = 200}),
      macro_click(310, 210, MouseButton::Left, true, 50),
      macro_click(310, 210, MouseButton::Left, false, 5),
      macro_event({.kind = EventKind::KeyPressed, .delay_ms = 5, .key = "x"}),
      macro_event({.kind = EventKind::KeyReleased, .delay_ms = 5, .key = "x"}),
      macro_event({.kind = EventKind::Scroll, .delay_ms = 5, .x = 320, .y = 220, .dy = -1}),
      macro_click(330, 230, MouseButton::Right, true, 5),
      macro_click(330, 230, MouseButton::Right, false, 5)};
  for (bool exact : {true, false}) {
    SCOPED_TRACE(exact ? "exact" : "fast");
    settle_at(10, 10);
    probe->clear();
    run_to_end([&](AutoAction& a, auto done) {
      PlayRequest r;
      r.count = 1;
      r.exact = exact;
      r.action_delay_ms = 5;
      a.play_macro(macro, r, done);
    });
    ASSERT_TRUE(probe->wait_for_line("release right 330 230"))
        << ::testing::PrintToString(probe->lines());
    Lines actions;
    for (const auto& l : probe->lines())
      if (l.rfind("move", 0) != 0 || l == "move 300 200") actions.push_back(l);
    Lines expected{"press left 310 210",   "release left 310 210", "key_press 58 x",
                   "key_release 58 x",     "wheel 0 -120",         "press right 330 230",
                   "release right 330 230"};
    // Fast playback drops the pointer's moves.
    if (exact) expected.insert(expected.begin(), "move 300 200");
    EXPECT_EQ(actions, expected);
  }
}

std::u32string ProbedInput::check_typing(const std::u32string& chars) {
  std::string accepted;
  std::u32string refused;
  for (const char32_t ch : chars) {
    SCOPED_TRACE(utf8_encode(ch));
    try {
      keyboard_->press(Key::chr(ch));
      accepted += utf8_encode(ch);
    } catch (const InputError& e) {
      refused += ch;
      EXPECT_NE(std::string(e.what()).find("has no key for '" + utf8_encode(ch) + "'"),
                std::string::npos)
          << e.what();
    }
    keyboard_->release(Key::chr(ch));  // after a refusal nothing is sent
  }
  wait_for_f12();
  std::string typed;
  for (const auto& l : probe->lines()) {
    const auto w = words(l);
    if (w[0] == "key_press" && w[2] != "-") typed += w[2];
  }
  EXPECT_EQ(typed, accepted) << ::testing::PrintToString(probe->lines());
  return refused;
}

void ProbedInput::wait_for_f12() {
  keyboard_->press(Key::named("f12"));
  keyboard_->release(Key::named("f12"));
  ASSERT_TRUE(probe->wait_for_line("key_release 100003b -"))
      << ::testing::PrintToString(probe->lines());
}

void ProbedInput::check_stop_leaves_nothing_held() {
  const EventList held{macro_click(500, 300, MouseButton::Left, true, 0),
                       macro_event({.kind = EventKind::KeyPressed, .key = "shift"}),
                       macro_click(500, 300, MouseButton::Left, false, 600000)};
  settle_at(500, 300);
  probe->clear();
  {
    AutoAction action(*input_);
    action.play_macro(held, PlayRequest{});
    ASSERT_TRUE(probe->wait_for([](const Lines& l) {
      return count_prefix(l, "press left") == 1 && count_prefix(l, "key_press 1000020") == 1;
    })) << ::testing::PrintToString(probe->lines());
    action.stop();
    action.wait_idle(5000);
  }
  EXPECT_TRUE(probe->wait_for([](const Lines& l) {
    return count_prefix(l, "release left") == 1 && count_prefix(l, "key_release 1000020") == 1;
  })) << ::testing::PrintToString(probe->lines());
  probe->clear();
  keyboard_->press(Key::chr(U'k'));
  keyboard_->release(Key::chr(U'k'));
  EXPECT_TRUE(probe->wait_for_line("key_release 4b k")) << ::testing::PrintToString(probe->lines());
}

void ProbedInput::check_release_by_another_level() {
  probe->clear();
  keyboard_->press(Key::chr(U'B'));
  keyboard_->release(Key::chr(U'b'));
  keyboard_->press(Key::chr(U'c'));
  keyboard_->release(Key::chr(U'c'));
  keyboard_->settle();
  ASSERT_TRUE(probe->wait_for_line("key_release 43 c")) << ::testing::PrintToString(probe->lines());
  const Lines keys = key_events(probe->lines());
  // B went up, Shift before c: c came unshifted.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "key_release 42"), 1)
      << ::testing::PrintToString(probe->lines());
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "key_press 42"), 1);
  EXPECT_EQ(count_prefix(probe->lines(), "key_press 43 c"), 1u)
      << ::testing::PrintToString(probe->lines());
}

ProbeClient::~ProbeClient() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
}

bool ProbeClient::start(const std::string& binary, std::string* error) {
  int out[2];
  if (pipe(out) != 0) {
    *error = "no pipe";
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    unsetenv("DISPLAY");
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  reader_ = std::thread([this, fd = out[0]] { read_loop(fd); });
  if (!wait_for_line("ready")) {
    *error = "the probe client did not get keyboard focus";
    return false;
  }
  return true;
}

void ProbeClient::read_loop(int fd) {
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    std::lock_guard lock(mutex_);
    while ((nl = pending.find('\n')) != std::string::npos) {
      lines_.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
    changed_.notify_all();
  }
  close(fd);
}

bool ProbeClient::wait_for(const std::function<bool(const std::vector<std::string>&)>& done) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(lines_); });
}

bool ProbeClient::wait_for_line(const std::string& line) {
  return wait_for([&](const std::vector<std::string>& lines) {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  });
}

std::vector<std::string> ProbeClient::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

void ProbeClient::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

namespace {

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
  auto* found = static_cast<std::pair<wl_seat*, zwp_virtual_keyboard_manager_v1*>*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !found->first)
    found->first = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    found->second = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{on_global, on_global_remove};

}  // namespace

UserKeyboard::UserKeyboard(const std::string& layout) {
  display_ = wl_display_connect(nullptr);
  if (!display_) throw std::runtime_error("no compositor");
  std::pair<wl_seat*, zwp_virtual_keyboard_manager_v1*> found{};
  wl_registry* registry = wl_display_get_registry(display_);
  wl_registry_add_listener(registry, &kRegistry, &found);
  wl_display_roundtrip(display_);
  wl_registry_destroy(registry);
  seat_ = found.first;
  manager_ = found.second;
  if (!seat_ || !manager_) throw std::runtime_error("no virtual keyboard manager");
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);

  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  const xkb_rule_names names{"evdev", "pc105", layout.c_str(), "", ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) throw std::runtime_error("no keymap for layout " + layout);
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  const std::size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("user-keymap", MFD_CLOEXEC);
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("ftruncate");
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  std::memcpy(map, text, size);
  munmap(map, size);
  zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<std::uint32_t>(size));
  close(fd);
  std::free(text);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  wl_display_roundtrip(display_);
}

UserKeyboard::~UserKeyboard() {
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
  if (seat_) wl_seat_destroy(seat_);
  if (display_) {
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
  }
}

void UserKeyboard::tap(std::uint32_t evdev_code) {
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, evdev_code, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, evdev_code, WL_KEYBOARD_KEY_STATE_RELEASED);
  wl_display_roundtrip(display_);
}

namespace {

void on_pointer_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    *static_cast<zwlr_virtual_pointer_manager_v1**>(data) =
        static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
const wl_registry_listener kPointerRegistry{on_pointer_global, on_global_remove};

}  // namespace

UserPointer::UserPointer() {
  display_ = wl_display_connect(nullptr);
  if (!display_) throw std::runtime_error("no compositor");
  wl_registry* registry = wl_display_get_registry(display_);
  wl_registry_add_listener(registry, &kPointerRegistry, &manager_);
  wl_display_roundtrip(display_);
  wl_registry_destroy(registry);
  if (!manager_) throw std::runtime_error("no virtual pointer manager");
  pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, nullptr);
  wl_display_roundtrip(display_);
}

UserPointer::~UserPointer() {
  if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
  if (manager_) zwlr_virtual_pointer_manager_v1_destroy(manager_);
  if (display_) {
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
  }
}

}  // namespace corvalt::test
