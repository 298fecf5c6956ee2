#pragma once
// The local user's own pointer and keyboard as a source of the session's waits: the X server's
// raw input events, told apart from what XTEST injects (platform::watch_local_input), reach
// the session even while a grab holds every other event.
//
// Made when a session with remote input starts; used and dropped on the session task's thread.
// It owns its X connection.

#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "lumanor/platform/local_input_watcher.h"
#include "lumanor/platform/readable_wait.h"

namespace lumanor::agent {

class LocalUserWatch {
 public:
  // Throws the watcher's Error (no display, no XInput 2.2).
  LocalUserWatch();
  LocalUserWatch(const LocalUserWatch&) = delete;
  LocalUserWatch& operator=(const LocalUserWatch&) = delete;
  ~LocalUserWatch();

  // Returns once the user may have acted, taking nothing; abandoned as any wait is.
  boost::asio::awaitable<void> readable();

  // When the user acted, if they did since the last look. Throws the watcher's Error when its
  // connection broke.
  std::optional<std::chrono::steady_clock::time_point> acted();
  // Whether the user holds a key or button down, as of the last look.
  bool holding() const { return watcher_->local_user_holding(); }

 private:
  std::unique_ptr<platform::LocalInputWatcher> watcher_;
  // On the watcher's connection, which outlives it.
  platform::ReadableWait connection_;
};

}  // namespace lumanor::agent
