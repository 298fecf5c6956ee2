#pragma once

#include <boost/asio/awaitable.hpp>

#include "commands/command_context.h"

namespace lumanor::agent {

// Loads the existing identity, passes the terms gate, records the acceptance with the control
// plane (on every run) and obtains a pairing code for the operator; prints "pairing_code=…"
// and "expires_in_seconds=…".
boost::asio::awaitable<void> run_pair_code_command(const CommandContext& context);

}  // namespace lumanor::agent
