// Saves what a top-level window shows as a PNG:
//   window_shot TITLE OUT.png [TIMEOUT_SECONDS]
// Waits for a viewable top-level window with that title on $DISPLAY, lets it
// paint, and copies its pixels from the X server. scripts/screenshot uses it
// for the README's picture of the window.
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// Xlib last: its macros clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Window find_window(Display* dpy, const std::string& title) {
  Window root_ret, parent, found = 0;
  Window* children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attrs;
    if (XFetchName(dpy, children[i], &name) && name && title == name &&
        XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable)
      found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_shot TITLE OUT.png [TIMEOUT_SECONDS]\n");
    return 2;
  }
  const std::string title = argv[1];
  const int timeout = argc > 3 ? std::atoi(argv[3]) : 20;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "window_shot: cannot open the display\n");
    return 1;
  }
  Window window = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
  while (!(window = find_window(dpy, title)) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!window) {
    std::fprintf(stderr, "window_shot: no window \"%s\"\n", title.c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // first paint and the backdrop
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, window, &attrs);
  XImage* image = XGetImage(dpy, window, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "window_shot: cannot read the window's pixels\n");
    return 1;
  }
  QImage out(attrs.width, attrs.height, QImage::Format_RGB32);
  for (int y = 0; y < attrs.height; ++y)
    for (int x = 0; x < attrs.width; ++x)
      out.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)) | 0xff000000u);
  XDestroyImage(image);
  XCloseDisplay(dpy);
  if (!out.save(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "window_shot: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
