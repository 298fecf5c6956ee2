#pragma once
// Turns X protocol errors into exceptions for the span of one object: Xlib's own handler would
// end the process. Installs a handler when made and puts the previous one back when dropped; on
// the thread that uses the display. Make every request that can fail after the trap and check
// it with sync_ok or sync_or_throw (or replied_or_throw right after a request that waited for its
// reply); a trap dropped unchecked waits for the server itself.

#include <X11/Xlib.h>

namespace lumanor::platform {

class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  ~XErrorTrap();

  // Waits for the server to answer everything sent so far; true when no error came back
  // since the trap was set or last checked.
  bool sync_ok();
  // Like sync_ok, but throws Error "<what> failed" with the X error text as cause.
  void sync_or_throw(const char* what);
  // The same check without the round trip, for use right after a request that waited for its
  // reply: Xlib has handled that request's errors, and those of every earlier one, by then.
  void replied_or_throw(const char* what);

 private:
  Display* display_;
  XErrorHandler previous_;
  bool unchecked_ = true;
};

}  // namespace lumanor::platform
