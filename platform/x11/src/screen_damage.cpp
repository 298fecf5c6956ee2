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
  // A new record starts out as the whole screen; the caller captures anyway after this.
  XDamageSubtract(display, damage, None, None);
  if (!trap.sync_ok()) return nullptr;
  auto watch = std::unique_ptr<ScreenDamage>(new ScreenDamage(display, damage, parts, damage_events));
  watch->drop_notices();
  return watch;
}

std::vector<ScreenRect> ScreenDamage::take() {
  XErrorTrap trap(display_);
  XDamageSubtract(display_, damage_, None, parts_);  // the record into parts_, and emptied
  int count = 0;
  XRectangle* rectangles = XFixesFetchRegion(display_, parts_, &count);
  trap.replied_or_throw("reading what was drawn on the X screen");
  std::vector<ScreenRect> drawn;
  for (int i = 0; i < count; ++i)
    drawn.push_back({rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height});
  if (rectangles) XFree(rectangles);
  drop_notices();
  return drawn;
}

void ScreenDamage::drop_notices() {
  // The notices of the record turning non-empty say nothing the region does not; none may pile up.
  XEvent notice;
  while (XCheckTypedEvent(display_, event_base_ + XDamageNotify, &notice)) {
  }
}

}  // namespace lumanor::platform
