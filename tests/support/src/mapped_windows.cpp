#include "lumanor/test_support/mapped_windows.h"

#include <X11/Xlib.h>

#include <stdexcept>

namespace lumanor::test_support {

MappedWindows::MappedWindows(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open X display " + display_name);
  // With no window manager running, a program's top-level windows are the root's children.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
}

MappedWindows::~MappedWindows() { XCloseDisplay(display_); }

const std::vector<X11Window>& MappedWindows::so_far() {
  // The round trip brings every event the server sent before it answered.
  XSync(display_, False);
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MapNotify) mapped_.push_back(event.xmap.window);
  }
  return mapped_;
}

}  // namespace lumanor::test_support
