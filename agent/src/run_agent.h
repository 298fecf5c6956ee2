#pragma once
// The agent's asynchronous main body: resolve the identity path and run one command.

#include <boost/asio/awaitable.hpp>

#include "agent_cli.h"
#include "lumanor/client_core/program.h"
#include "lumanor/client_core/termination_signals.h"

namespace lumanor::agent {

// `signals` stop listen's sessions (run_session).
boost::asio::awaitable<void> run_agent(client_core::Runtime& runtime, Cli cli,
                                       client_core::TerminationSignals& signals);

}  // namespace lumanor::agent
