#pragma once
// The DAMAGE extension's record of what is drawn on the root window (and so on every window):
// one damage object and one region on the capture's connection. Its thread is the capture's.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <memory>
#include <vector>

#include "lumanor/platform/screen_changes.h"

namespace lumanor::platform {

class ScreenDamage {
 public:
  // Starts recording on `display`; null when the server lacks DAMAGE or XFixes, or refuses.
  static std::unique_ptr<ScreenDamage> watch(Display* display);

  // What was drawn since the watch began or the call before, as rectangles of the screen.
  // Taking the record empties it in the same request, so what is drawn after that request
  // (during a capture that follows, say) is in the next call's answer. When the server sent no
  // notice of drawing since the record was last emptied, nothing was drawn that it had carried
  // out by the time its last answer to any client went out, and the call asks it nothing.
  // Throws Error when the server refuses.
  std::vector<ScreenRect> take();

 private:
  ScreenDamage(Display* display, Damage damage, XserverRegion parts, int event_base)
      : display_(display), damage_(damage), parts_(parts), event_base_(event_base) {}

  // Empties the record into `parts_` and notes the request's number.
  void empty_record();
  // Reads the notices that have arrived, without waiting; returns whether one of them came after
  // the record was last emptied.
  bool drawn_since_emptied();

  // The damage object and the region live as long as the connection, which frees them: a
  // broken connection must not see another request.
  Display* display_;
  Damage damage_;
  XserverRegion parts_;
  int event_base_;
  // The number of the request that last emptied the record: a notice sent before the server
  // carried it out announces drawing that the emptying took away.
  unsigned long emptied_at_ = 0;
  bool drawn_ = false;
};

}  // namespace lumanor::platform
