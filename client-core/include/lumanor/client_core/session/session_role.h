#pragma once
// A side's part in a session stream (session_stream.h): what it does with the session, and
// the stream as the side sees it meanwhile. The agent's role sends frames and takes input; a
// controller's takes frames and sends input. Every call runs on the stream's executor, one at a
// time.

#include <chrono>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/protocol/session_keys.h"

namespace lumanor::client_core {

using SessionClock = std::chrono::steady_clock;

// The stream as a role uses it while the session streams.
class SessionStream {
 public:
  // Sends one of the role's messages (a sealed frame or input event) on the session's
  // transport. True when it went out. False when it did not and the role should drop it: the
  // session ends (this side's stop came first, or the send failed while the peer's "stop"
  // waited), or the data channel refused it and the session moves to the relay
  // (RefusedDataChannelSend::SwitchesToRelay). Throws what ends the session otherwise: the
  // send's error, a stall.
  virtual boost::asio::awaitable<bool> send(const nlohmann::json& message) = 0;

  // Whether the data channel carries the session (so far).
  virtual bool on_data_channel() const = 0;

 protected:
  ~SessionStream() = default;
};

// What one side does with a session; called by the stream on its executor.
class SessionRole {
 public:
  virtual ~SessionRole() = default;

  // The keys are agreed, before the negotiation: the role keeps what it uses; whatever it
  // drops is wiped.
  virtual void keys_agreed(protocol::SessionKeys keys) = 0;

  // Every pass, after the stop and the keepalive, before the wait.
  virtual boost::asio::awaitable<void> before_wait(SessionStream& stream);

  // When the role wants on_due next; none: never. Asked before every wait.
  virtual std::optional<SessionClock::time_point> due(const SessionStream& stream);
  virtual boost::asio::awaitable<void> on_due(SessionStream& stream);

  // A source of the role's own that every wait of the passes watches beside the stop, the peer
  // and the clock (the agent: its local user's own pointer and keyboard). wake() returns once
  // the source may have something, and takes nothing: a wait that another source ends abandons
  // it (it then throws operation_aborted). on_wake() follows in the same pass and takes what
  // there is; a source that failed says so there, so wake() fails only by being abandoned.
  // None by default: wake() never returns.
  virtual boost::asio::awaitable<void> wake();
  virtual boost::asio::awaitable<void> on_wake(SessionStream& stream);

  // A message of the peer's, for the role to take or to drop: what the data channel carries,
  // and on the relay what the socket carries. Never a "stop" that the stream heeds.
  virtual boost::asio::awaitable<void> on_message(SessionStream& stream, const nlohmann::json& message) = 0;

  // The passes are over, however the session ends, before this side's "stop" goes out.
  virtual void streaming_ended();
};

}  // namespace lumanor::client_core
