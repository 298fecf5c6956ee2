#pragma once
// The controller's asynchronous main body: resolve the identity path and run one command.

#include <boost/asio/awaitable.hpp>

#include "controller_cli.h"
#include "lumanor/client_core/program.h"
#include "lumanor/client_core/termination_signals.h"

namespace lumanor::controller {

// `signals` stops the session of `connect` and of `dashboard` while one runs.
boost::asio::awaitable<void> run_cli(client_core::Runtime& runtime, Cli cli, client_core::TerminationSignals& signals);

}  // namespace lumanor::controller
