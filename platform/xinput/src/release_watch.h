#pragma once
// The injector's release watcher: a process of its own with its own X connection, which lets go
// of whatever the injector's process pressed and did not release once that process is gone,
// however it ended (a crash or SIGKILL included), as the X server itself does not.
//
// The watcher is the lumanor_input_release program, found next to the running executable or
// where the build put it. It runs in a process group of its own, so that a terminal's Ctrl+C
// or Ctrl+\ meant for the agent does not end it first. Its lifetime is the socket's: when the
// last copy of this process's end closes, it releases and ends (release_watch_records.h).
//
// Owned by the injector, used on its thread.

#include <sys/types.h>

#include <cstdint>

namespace lumanor::platform::x11 {

class ReleaseWatch {
 public:
  // Starts the watcher and waits, at most a few seconds, until it is ready. Throws Error
  // "cannot start the input release watcher" otherwise.
  ReleaseWatch();
  ReleaseWatch(const ReleaseWatch&) = delete;
  ReleaseWatch& operator=(const ReleaseWatch&) = delete;
  // Closes the socket and waits a little for the watcher to end; one that does not is left to
  // end on its own.
  ~ReleaseWatch();

  // Tells the watcher of one press or release (`type` a core event type). Never waits for the
  // watcher's answer. Throws Error when the watcher is gone.
  void tell(std::uint8_t type, std::uint8_t detail);

 private:
  void end() noexcept;

  int socket_ = -1;
  pid_t pid_ = -1;
};

}  // namespace lumanor::platform::x11
