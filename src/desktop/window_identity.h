#pragma once

#include <QIcon>
#include <string>
#include <vector>

namespace corvalt::desktop {

// The names by which the desktop knows the program: application name
// "Corvalt" and desktop entry "corvalt", so that the X11 window carries
// WM_CLASS "corvalt", "Corvalt" and docks group it with its launcher.
// Call before the QApplication is created.
void name_application();

// The arguments to hand to QApplication: the program name, and the X11
// instance name "corvalt" whatever name the binary was started under.
// The strings live as long as the returned object.
class QtArguments {
 public:
  explicit QtArguments(const char* program);
  int& argc() { return argc_; }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
  int argc_ = 0;
};

// The application icon in the sizes a window manager shows, read from the
// installed hicolor icons beside the binary (<prefix>/share/icons), or from
// the source tree when the program runs from its build directory. Needs the
// QApplication. A null icon when neither is there.
QIcon application_icon();

}  // namespace corvalt::desktop
