#pragma once
// Waits in a coroutine until a file descriptor that someone else owns is readable: how a
// session waits on the local input watcher's connection beside its other sources.
//
// Used on the threads of one executor; it never reads from or closes the descriptor.

#include <memory>

#include <boost/asio/awaitable.hpp>

namespace lumanor::platform {

class ReadableWait {
 public:
  explicit ReadableWait(int file_descriptor);
  ReadableWait(const ReadableWait&) = delete;
  ReadableWait& operator=(const ReadableWait&) = delete;
  ~ReadableWait();

  // Returns once the descriptor is readable, and when the wait failed otherwise (the owner's
  // next read tells why). Throws boost::system::system_error when the wait is abandoned.
  boost::asio::awaitable<void> readable();

 private:
  struct State;
  int file_descriptor_;
  // Made at the first wait, on the executor it waits on.
  std::unique_ptr<State> state_;
};

}  // namespace lumanor::platform
