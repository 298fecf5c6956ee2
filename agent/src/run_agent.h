#pragma once
// The agent's asynchronous main body: resolve the identity path and run one command.

#include <boost/asio/awaitable.hpp>

#include "agent_cli.h"
#include "lumanor/client_core/program.h"

namespace lumanor::agent {

boost::asio::awaitable<void> run_agent(client_core::Runtime& runtime, Cli cli);

}  // namespace lumanor::agent
