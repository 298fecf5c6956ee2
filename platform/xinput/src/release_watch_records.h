#pragma once
// What the injector tells its release watcher (release-watcher/main.cpp) over their socket.
//
// One record per XTEST press or release, two bytes: the core event type (XCB_KEY_PRESS,
// XCB_KEY_RELEASE, XCB_BUTTON_PRESS or XCB_BUTTON_RELEASE) and the keycode or button. A press
// is told before it is sent and a release after, so whatever the X server may hold is on the
// watcher's list when the injector's process ends. The watcher writes READY once its own X
// connection is up, and lets go of what its list still holds when the socket closes.

namespace lumanor::platform::x11 {

inline constexpr char RELEASE_WATCH_READY = 'R';

}  // namespace lumanor::platform::x11
