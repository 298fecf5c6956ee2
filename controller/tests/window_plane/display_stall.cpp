/*
 * Grabs the X server on a connection of its own, so other clients wait until destruction closes
 * that connection.
 */
#include "display_stall.h"

#include <X11/Xlib.h>

#include <stdexcept>

namespace lumanor::controller::testing {

DisplayStall::DisplayStall(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open display " + display_name);
  XGrabServer(display_);
  // Waits until the server has taken the grab, so the stall holds once the constructor returns.
  XSync(display_, False);
}

// Closing the connection lets the server go.
DisplayStall::~DisplayStall() { XCloseDisplay(display_); }

}  // namespace lumanor::controller::testing
