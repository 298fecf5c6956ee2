#pragma once
// The controller's asynchronous main body: resolve the identity path and run one command.

#include <boost/asio/awaitable.hpp>

#include "controller_cli.h"
#include "lumanor/client_core/program.h"

namespace lumanor::controller {

boost::asio::awaitable<void> run_cli(client_core::Runtime& runtime, Cli cli);

}  // namespace lumanor::controller
