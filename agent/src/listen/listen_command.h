#pragma once
// The agent's working mode: visible to the control plane, polling for session requests, asking
// the local user about each one and running every accepted session to its end before it looks
// for the next.
//
// Runs on the command's thread (the main thread) and ends only with an Error, which ends the
// program, or once a termination signal stopped a session (the program then ends with the
// signal's status); a signal while no session runs ends the process at once. While a dialog is open or a session runs,
// nothing else happens: no poll, no heartbeat.

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "commands/command_context.h"
#include "lumanor/client_core/termination_signals.h"

namespace lumanor::agent {

// The pause after every pass, also after one that ran sessions.
inline constexpr auto LISTEN_PASS_PAUSE = std::chrono::seconds(2);

// Loads the existing identity (creates none), passes the terms gate, records the acceptance
// with the control plane ("device is not registered" for an identity without a device id),
// lets go of whatever keys and buttons XTEST input still holds on the display, prints "lumanor agent is visible and
// waiting. Every session requires local consent." and then repeats the pass: heartbeat, pending sessions, each one
// offered in turn, the pause. A failed heartbeat, poll, accept or reject ends it; a failed session does not. Each
// session runs attached to `signals`.
boost::asio::awaitable<void> run_listen_command(const CommandContext& context, bool synthetic_capture,
                                                client_core::TerminationSignals& signals);

}  // namespace lumanor::agent
