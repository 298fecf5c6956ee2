#pragma once
// The window's "Stop session" as a desktop session heeds it once the target has consented.
//
// The window queues the release of whatever its operator holds on the target and only then
// raises its stop; those releases must reach the target before this side's "stop". So the
// session stream runs on a stop of its own (`session()`). While the passes run, the operator's
// role raises it in the next pass, within the 200 ms tick, once the input queued before the
// window's stop has gone out (operator_role.h). Whatever the stream is doing, `carry` raises it
// `grace` after the window's stop at the latest: when the stop comes before the passes, which
// have no input to send, or while a send stalls, the session ends all the same.
//
// One per session, on the network thread's executor; the window raises its stop from its own
// thread. It must outlive `carry`.

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/session/session_stream.h"
#include "lumanor/client_core/sockets/stop_signal.h"

namespace lumanor::controller {

class WindowStop {
 public:
  WindowStop(client_core::StopSignal& window, std::chrono::milliseconds grace) : window_(window), grace_(grace) {}

  // What the stream and the role stop on.
  client_core::StopSignal& session() { return session_; }
  // Whether the operator pressed "Stop session".
  bool window_requested() const { return window_.requested(); }

  // Runs `stream` to its end, carrying the window's stop to it meanwhile; returns or throws what
  // the stream does.
  boost::asio::awaitable<client_core::SessionEnd> carry(boost::asio::awaitable<client_core::SessionEnd> stream);

 private:
  // Never returns: it ends when the stream has ended.
  boost::asio::awaitable<void> pass_on_window_stop();

  client_core::StopSignal& window_;
  std::chrono::milliseconds grace_;
  client_core::StopSignal session_;
};

}  // namespace lumanor::controller
