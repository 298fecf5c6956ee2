#pragma once

#include <boost/asio/awaitable.hpp>

#include "commands/command_context.h"

namespace lumanor::agent {

// Loads or creates the identity and passes the terms gate; a registered device then tells
// the control plane. Prints "identity_ready=true registered=…".
boost::asio::awaitable<void> run_init_command(const CommandContext& context);

}  // namespace lumanor::agent
