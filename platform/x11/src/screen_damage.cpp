#include "screen_damage.h"

#include "x_error_trap.h"

namespace lumanor::platform {

std::unique_ptr<ScreenDamage> ScreenDamage::watch(Display* display) {
  int damage_events = 0, damage_errors = 0, fixes_events = 0, fixes_errors = 0, major = 0, minor = 0;
  // Each extension's version must be asked before its first request.
  if (!XDamageQueryExtension(display, &damage_events, &damage_errors) || !XDamageQueryVersion(display, &major, &minor))
    return nullptr;
  if (!XFixesQueryExtension(display, &fixes_events, &fixes_errors) || !XFixesQueryVersion(display, &major, &minor) ||
      major < 2)
    return nullptr;
  XErrorTrap trap(display);
  // Reports only that the record turned non-empty: one event between two takes at most.
  const Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
  const XserverRegion parts = XFixesCreateRegion(display, nullptr, 0);
  auto watch = std::unique_ptr<ScreenDamage>(new ScreenDamage(display, damage, parts, damage_events));
  // A new record starts out as the whole screen; the caller captures anyway after this.
  watch->empty_record();
  if (!trap.sync_ok()) return nullptr;
  watch->drawn_ = watch->drawn_since_emptied();
  return watch;
}

void ScreenDamage::empty_record() {
  emptied_at_ = NextRequest(display_);
  XDamageSubtract(display_, damage_, None, parts_);
}

bool ScreenDamage::drawn_since_emptied() {
  // A notice says only that the record turned non-empty, one per emptying at most; an event's
  // serial is the number of the last request of ours that the server had carried out.
  bool drawn = false;
  XEvent notice;
  while (XCheckTypedEvent(display_, event_base_ + XDamageNotify, &notice)) {
    drawn = drawn || notice.xany.serial >= emptied_at_;
  }
  return drawn;
}

std::vector<ScreenRect> ScreenDamage::take() {
  // A still screen costs no round trip to the server.
  drawn_ = drawn_since_emptied() || drawn_;
  if (!drawn_) return {};
  XErrorTrap trap(display_);
  empty_record();
  int count = 0;
  XRectangle* rectangles = XFixesFetchRegion(display_, parts_, &count);
  trap.replied_or_throw("reading what was drawn on the X screen");
  std::vector<ScreenRect> drawn;
  for (int i = 0; i < count; ++i)
    drawn.push_back({rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height});
  if (rectangles) XFree(rectangles);
  drawn_ = drawn_since_emptied();
  return drawn;
}

}  // namespace lumanor::platform
