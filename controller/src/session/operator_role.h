#pragma once
// The operator's part in a session (a SessionRole of the client core's session stream), the
// same for the command line and the desktop: the target's frames are read and handed to a
// FrameSink, which opens, decodes and shows them; where the session forwards the operator's
// input, every pending event is sealed and sent, in order, once per pass.
//
// The sink's "stop watching" (the viewer closed, Escape held), asked with every frame and on
// every pass, raises the session's stop; this side's "stop" then carries the sequence of the
// frame that was shown last. So does the operator's stop where input is forwarded, once the
// input queued before it has gone out.
//
// Owned by the session driver for one session; used on the session's executor.

#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/session/session_role.h"
#include "lumanor/client_core/sockets/stop_signal.h"
#include "lumanor/protocol/input_event.h"
#include "lumanor/protocol/session_keys.h"
#include "session/frame_sink.h"

namespace lumanor::controller {

// The operator's input waiting to go to the target; taken without waiting.
class PendingInput {
 public:
  virtual ~PendingInput() = default;
  // The next event to forward, or none while nothing waits.
  virtual std::optional<protocol::InputEvent> next() = 0;
  // Whether the operator asked to stop: what waits now is the last input of the session (the
  // release of whatever they held), to go out before this side's "stop".
  virtual bool stop_requested() const = 0;
};

class OperatorRole final : public client_core::SessionRole {
 public:
  // Without `input` the session only views: the input key is wiped as soon as it is agreed.
  OperatorRole(FrameSink& frames, client_core::StopSignal& stop, PendingInput* input = nullptr);

  // The sequence of the frame shown last (0 before the first).
  std::uint64_t shown_sequence() const { return shown_sequence_; }

  void keys_agreed(protocol::SessionKeys keys) override;
  // Raises the stop when the sink's operator no longer watches; else seals and sends what input
  // waits, relay seqs from 1 up, and then raises the stop when the operator asked for it.
  // Throws Error "input relay sequence exhausted", the sealing's error, and the send's.
  boost::asio::awaitable<void> before_wait(client_core::SessionStream& stream) override;
  // Relay frame messages go to the sink; everything else is dropped. Throws the frame reader's
  // error and the sink's.
  boost::asio::awaitable<void> on_message(client_core::SessionStream& stream, const nlohmann::json& message) override;

 private:
  FrameSink& frames_;
  client_core::StopSignal& stop_;
  PendingInput* input_;
  std::optional<protocol::SessionKeys> keys_;
  std::uint64_t input_sequence_ = 1;  // the seq of the next input message
  std::uint64_t shown_sequence_ = 0;
};

}  // namespace lumanor::controller
