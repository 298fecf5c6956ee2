#pragma once
// Holds an X display still, as a display that stops answering does: while a DisplayStall lives,
// the server serves only its own connection. A program drawing there waits in its first request
// that needs an answer (or a socket that fills), so its window thread stops drawing while its
// other threads go on.

#include <X11/Xlib.h>

#include <stdexcept>
#include <string>

namespace lumanor::controller::testing {

class DisplayStall {
 public:
  explicit DisplayStall(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + display_name);
    XGrabServer(display_);
    XSync(display_, False);
  }
  DisplayStall(const DisplayStall&) = delete;
  DisplayStall& operator=(const DisplayStall&) = delete;
  ~DisplayStall() { XCloseDisplay(display_); }  // which lets the server go

 private:
  Display* display_;
};

}  // namespace lumanor::controller::testing
