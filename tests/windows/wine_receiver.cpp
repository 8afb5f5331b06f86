// A plain Win32 window that writes what it receives to its standard output,
// one line an event, for the Wine tests to read: it stands for whatever
// application has the focus while Corvalt runs. It covers the top-left
// 800 x 600 pixels of the screen (a popup, so its client coordinates are the
// screen's) and takes the focus.
//
//   ready
//   move X Y
//   down|up left|middle|right|x1|x2 X Y
//   wheel DY | hwheel DX            (in steps)
//   key down|up VK SCAN EXTENDED    (WM_KEYDOWN/UP and WM_SYSKEYDOWN/UP)
//   char CODEPOINT                  (decimal; surrogate pairs joined)
#include <windows.h>
#include <windowsx.h>

#include <cstdio>
#include <string>

namespace {

wchar_t g_high_surrogate = 0;

void emit(const std::string& line) {
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

void emit_button(const char* edge, const char* button, LPARAM lp) {
  emit(std::string(edge) + " " + button + " " + std::to_string(GET_X_LPARAM(lp)) + " " +
       std::to_string(GET_Y_LPARAM(lp)));
}

struct ButtonMessage {
  UINT msg;
  const char* edge;
  const char* button;
};
constexpr ButtonMessage kButtons[] = {
    {WM_LBUTTONDOWN, "down", "left"},   {WM_LBUTTONUP, "up", "left"},
    {WM_MBUTTONDOWN, "down", "middle"}, {WM_MBUTTONUP, "up", "middle"},
    {WM_RBUTTONDOWN, "down", "right"},  {WM_RBUTTONUP, "up", "right"},
};

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  for (const ButtonMessage& b : kButtons)
    if (b.msg == msg) {
      emit_button(b.edge, b.button, lp);
      return 0;
    }
  switch (msg) {
    case WM_MOUSEMOVE:
      emit("move " + std::to_string(GET_X_LPARAM(lp)) + " " + std::to_string(GET_Y_LPARAM(lp)));
      return 0;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      emit_button(msg == WM_XBUTTONDOWN ? "down" : "up",
                  GET_XBUTTON_WPARAM(wp) == XBUTTON1 ? "x1" : "x2", lp);
      return TRUE;
    case WM_MOUSEWHEEL:
      emit("wheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA));
      return 0;
    case WM_MOUSEHWHEEL:
      emit("hwheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA));
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
      emit(std::string("key ") + (down ? "down " : "up ") + std::to_string(wp) + " " +
           std::to_string((lp >> 16) & 0xff) + " " + std::to_string((lp >> 24) & 1));
      return 0;
    }
    case WM_CHAR:
    case WM_SYSCHAR: {
      const auto unit = static_cast<wchar_t>(wp);
      if (unit >= 0xd800 && unit < 0xdc00) {
        g_high_surrogate = unit;
        return 0;
      }
      unsigned long code = unit;
      if (unit >= 0xdc00 && unit < 0xe000 && g_high_surrogate)
        code = 0x10000 + ((g_high_surrogate - 0xd800ul) << 10) + (unit - 0xdc00ul);
      g_high_surrogate = 0;
      emit("char " + std::to_string(code));
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int main() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"CorvaltWineReceiver";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"receiver", WS_POPUP | WS_VISIBLE, 0, 0, 800,
                              600, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  emit("ready");
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
