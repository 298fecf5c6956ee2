#pragma once
// Lets go of what the X server's XTEST devices hold down: keys and buttons that synthetic
// input pressed and nobody released (an earlier agent that was killed before it could). Done
// before anything is injected, so that no key pressed in the past stays down into a session.
//
// It cannot tell whose they are: what another XTEST client holds (xdotool, an on-screen
// keyboard) is let go as well.

namespace lumanor::platform {

// Through a connection of its own to the display named by DISPLAY, closed before it returns.
// Throws Error when there is no display to connect to or the server lacks XTEST or XInput.
void release_synthetic_input();

}  // namespace lumanor::platform
