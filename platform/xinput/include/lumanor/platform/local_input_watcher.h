#pragma once
// Tells the local user's own pointer and keyboard apart from synthetic input: the XInput 2 raw
// events of the X server, which reach a client whatever grab is active, carry the device they
// came from, and synthetic input (the agent's own injection among it) comes from the XTEST
// devices. Everything else is the person at the device.
//
// Ownership and threads: the watcher owns its own X connection; use it from one thread at a
// time. It never waits: poll file_descriptor() for reading, then take what arrived.

#include <chrono>
#include <memory>
#include <optional>

namespace lumanor::platform {

class LocalInputWatcher {
 public:
  virtual ~LocalInputWatcher() = default;

  // Readable when events may have arrived.
  virtual int file_descriptor() const = 0;

  // Reads every event that has arrived, without waiting. When one of them was the local
  // user's (a key or button pressed or released, or the pointer moved, by a device that is
  // not an XTEST device), the instant it was read; none otherwise. Throws Error when the
  // connection to the X server is broken.
  virtual std::optional<std::chrono::steady_clock::time_point> local_user_acted() = 0;

  // Whether the local user holds a key or button down, as of the events taken so far: a
  // modifier held between two events is still held.
  virtual bool local_user_holding() const = 0;
};

// Connects to the display named by DISPLAY. Throws Error when there is no display or the server
// lacks XInput 2.2.
std::unique_ptr<LocalInputWatcher> watch_local_input();

}  // namespace lumanor::platform
