#pragma once
// The local X screen, for listing its monitors and capturing one of them as RGBA.
//
// One object holds one connection to the display named by DISPLAY. It is not thread-safe; use
// it on the thread that made it. While
// a call runs it briefly installs its own X error handler, so other Xlib users of the process
// (the dialogs) must not run on another thread at the same time.
//
// Capture goes through MIT shared memory when the server offers it to this client and through
// a plain image request otherwise, and converts whatever visual the screen has (true colour of
// any depth and channel layout, direct colour, colour-mapped and grey visuals). What is drawn
// between captures comes from the DAMAGE extension where the server has it.

#include <memory>
#include <vector>

#include "lumanor/platform/monitor.h"
#include "lumanor/platform/pixel_grid.h"
#include "lumanor/platform/rgba_image.h"
#include "lumanor/platform/screen_changes.h"

namespace lumanor::platform {

class ScreenCapture {
 public:
  // Throws Error "cannot open the X display" (with the display name as cause).
  ScreenCapture();
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;
  ~ScreenCapture();

  // Every monitor the RandR extension reports, in the server's order. Throws Error when the
  // extension is missing or the request fails.
  std::vector<Monitor> monitors();

  // The monitor's rectangle at full pixel size. Throws the Error of an unreadable attribute,
  // Error "monitor lies outside the X screen", or the Error of a failed image request.
  RgbaImage capture(const Monitor& monitor);

  // Only the pixels of the grid `choose` gives for the monitor's size, each converted as it is
  // read: exactly the whole capture sampled at that grid, without converting the rest. Throws
  // as the whole capture does, and Error "pixel grid lies outside the picture".
  RgbaImage capture(const Monitor& monitor, const GridChoice& choose);

  // Readies the capture of `monitor` ahead of the first: the shared-memory image of its size is
  // made and filled once, so that the first capture pays neither for the segment nor for its
  // first touch of every page. Throws as `capture` does.
  void prepare(const Monitor& monitor);

  // What was drawn on the screen since the call before, so that a caller can tell a monitor's
  // picture is still the one it captured. Ask before capturing: what is drawn during the
  // capture is then in the next answer. Unknown at the first call on a connection (so also
  // after a reconnection) and always where the server lacks the DAMAGE or XFixes extension.
  // Throws Error when the server refuses the request.
  ScreenChanges take_changes();

  // Whether captures go through shared memory (false after the server refused an attach).
  bool uses_shared_memory() const;

  // Whether the server still holds the connection open; asks the socket, not the server. A
  // closed connection is dropped without another request (Xlib ends the process on one).
  bool connected() const;

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// The calling thread's capture, kept from call to call so that frame after frame reuses one
// connection and one shared-memory segment: a fresh segment costs a page fault per page on both
// sides. Made again when DISPLAY names another display or the server closed the connection.
// Throws as the constructor does.
ScreenCapture& thread_screen_capture();

}  // namespace lumanor::platform
