#include "x_error_trap.h"

#include <string>

#include "lumanor/protocol/error.h"

namespace lumanor::platform {
namespace {

// The first error since the last check; Xlib calls the handler on the display's thread.
thread_local bool error_seen = false;
thread_local XErrorEvent first_error{};

int remember_error(Display*, XErrorEvent* event) {
  if (!error_seen) first_error = *event;
  error_seen = true;
  return 0;
}

}  // namespace

// The capture's connection is its own and every request that can fail is made inside a trap, so
// nothing from before a trap is still on its way: setting one needs no round trip.
XErrorTrap::XErrorTrap(Display* display) : display_(display) {
  error_seen = false;
  previous_ = XSetErrorHandler(remember_error);
}

XErrorTrap::~XErrorTrap() {
  if (unchecked_) XSync(display_, False);  // a failure thrown past the check: collect its errors here
  XSetErrorHandler(previous_);
  error_seen = false;
}

bool XErrorTrap::sync_ok() {
  XSync(display_, False);
  unchecked_ = false;
  const bool ok = !error_seen;
  error_seen = false;
  return ok;
}

void XErrorTrap::sync_or_throw(const char* what) {
  XSync(display_, False);
  replied_or_throw(what);
}

void XErrorTrap::replied_or_throw(const char* what) {
  unchecked_ = false;
  if (!error_seen) return;
  error_seen = false;
  char text[256] = {};
  XGetErrorText(display_, first_error.error_code, text, sizeof text);
  throw Error(std::string(what) + " failed", {text});
}

}  // namespace lumanor::platform
