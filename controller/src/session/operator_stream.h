#pragma once
// How the operator's side of a session differs from the agent's, for both controller drivers
// (the command line and the desktop); each driver then names what is its own: its tick, the
// seq of its "stop", what it does with frames on the socket beside the data channel, and how
// its errors name the other end.

#include "lumanor/client_core/session/session_stream_options.h"

namespace lumanor::controller {

// The seq of a fallback signal with which the operator's side leaves the data channel.
inline constexpr std::uint64_t SWITCH_FALLBACK_SEQUENCE = 9'007'199'254'740'990;  // 2^53 - 2

// Offers the data channel, sends keepalives, leaves a data channel that fails (or that the
// target leaves) for the relay, heeds a "stop" on either channel, and ends in order on a stop
// of the target's before its key.
client_core::SessionStreamOptions operator_stream_options(const client_core::SessionLimits& limits);

}  // namespace lumanor::controller
