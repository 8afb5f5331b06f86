#pragma once

#include <string>

// XFocusWindow: another X client's window that holds the input focus, for
// tests of global listening "while another application has the focus".
// It maps a plain window (on its own connection), gives it the focus and
// keeps both until destroyed. Throws std::runtime_error when the display
// cannot be opened.

typedef struct _XDisplay Display;

namespace corvalt::test {

class XFocusWindow {
 public:
  // At (x, y) on the root window, above the windows mapped before it.
  explicit XFocusWindow(const std::string& display = "", int width = 300, int height = 200,
                        int x = 0, int y = 0);
  ~XFocusWindow();
  XFocusWindow(const XFocusWindow&) = delete;
  XFocusWindow& operator=(const XFocusWindow&) = delete;

  unsigned long window() const { return window_; }
  // Whether the server reports this window as holding the focus now.
  bool has_focus() const;
  // The button presses the window has received so far.
  int button_presses();

 private:
  Display* dpy_ = nullptr;
  unsigned long window_ = 0;
  int presses_ = 0;
};

}  // namespace corvalt::test
