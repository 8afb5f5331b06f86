#include "wine_harness.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace corvalt::wine_test {

void Checks::run(const std::string& name, const std::function<void()>& check) {
  if (!only_.empty() && std::find(only_.begin(), only_.end(), name) == only_.end()) return;
  failures_.clear();
  try {
    check();
  } catch (const std::exception& e) {
    failures_.push_back(std::string("exception: ") + e.what());
  }
  if (failures_.empty()) {
    ++passed_;
    std::printf("PASS %s\n", name.c_str());
  } else {
    ++failed_;
    std::printf("FAIL %s\n", name.c_str());
    for (const auto& f : failures_) std::printf("  %s\n", f.c_str());
  }
  std::fflush(stdout);
}

void Checks::fail(const std::string& what) {
  failures_.push_back(what);
}

int Checks::finish() const {
  std::printf("%d passed, %d failed\n", passed_, failed_);
  std::fflush(stdout);
  return failed_ == 0 && passed_ > 0 ? 0 : 1;
}

Receiver::Receiver(const std::string& program) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0))
    throw std::runtime_error("no pipe for the receiver");
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write_end;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::string command = "\"" + program + "\"";
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                      &pi))
    throw std::runtime_error("the receiver does not start: " + program);
  CloseHandle(write_end);
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  out_ = read_end;
  reader_ = std::thread([this] { read_lines(); });
  if (!wait_line(0, "ready", 1, 20000)) throw std::runtime_error("the receiver never got ready");
  // Let its window settle in front before anything is sent to it.
  sleep_ms(300);
}

Receiver::~Receiver() {
  TerminateProcess(static_cast<HANDLE>(process_), 0);
  WaitForSingleObject(static_cast<HANDLE>(process_), 5000);
  reader_.join();  // the pipe breaks with the process
  CloseHandle(static_cast<HANDLE>(out_));
  CloseHandle(static_cast<HANDLE>(process_));
}

void Receiver::read_lines() {
  std::string partial;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(static_cast<HANDLE>(out_), buf, sizeof(buf), &got, nullptr) && got > 0) {
    partial.append(buf, got);
    std::size_t nl;
    std::lock_guard lk(mutex_);
    while ((nl = partial.find('\n')) != std::string::npos) {
      lines_.push_back(partial.substr(0, nl));
      partial.erase(0, nl + 1);
    }
    arrived_.notify_all();
  }
}

std::size_t Receiver::mark() const {
  std::lock_guard lk(mutex_);
  return lines_.size();
}

std::vector<std::string> Receiver::since(std::size_t mark) const {
  std::lock_guard lk(mutex_);
  return {lines_.begin() + std::min(mark, lines_.size()), lines_.end()};
}

bool Receiver::wait(std::size_t mark,
                    const std::function<bool(const std::vector<std::string>&)>& done,
                    int timeout_ms) const {
  std::unique_lock lk(mutex_);
  return arrived_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] {
    return done({lines_.begin() + std::min(mark, lines_.size()), lines_.end()});
  });
}

bool Receiver::wait_line(std::size_t mark, const std::string& line, int times,
                         int timeout_ms) const {
  return wait(
      mark, [&](const auto& lines) { return count(lines, line) >= times; }, timeout_ms);
}

int count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

std::vector<std::string> only(const std::vector<std::string>& lines,
                              const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    for (const auto& p : prefixes)
      if (l.rfind(p, 0) == 0) {
        out.push_back(l);
        break;
      }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : " | ") + l;
  return "[" + out + "]";
}

namespace {

void send_one(INPUT in) {
  if (SendInput(1, &in, sizeof(INPUT)) != 1) throw std::runtime_error("SendInput failed");
}

}  // namespace

void user_move(int x, int y) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  in.mi.dx = static_cast<LONG>((x * 65536LL + w - 1) / w);
  in.mi.dy = static_cast<LONG>((y * 65536LL + h - 1) / h);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  send_one(in);
}

void user_button(unsigned button, bool down) {
  static constexpr DWORD downs[] = {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_MIDDLEDOWN,
                                    MOUSEEVENTF_RIGHTDOWN};
  static constexpr DWORD ups[] = {0, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_MIDDLEUP, MOUSEEVENTF_RIGHTUP};
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = down ? downs[button] : ups[button];
  send_one(in);
}

void user_wheel(int steps) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_WHEEL;
  in.mi.mouseData = static_cast<DWORD>(steps * WHEEL_DELTA);
  send_one(in);
}

void user_key(std::uint16_t vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  send_one(in);
}

void user_unicode(wchar_t unit, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wScan = unit;
  in.ki.dwFlags = KEYEVENTF_UNICODE | (down ? 0 : KEYEVENTF_KEYUP);
  send_one(in);
}

void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace corvalt::wine_test
