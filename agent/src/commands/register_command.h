#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "commands/command_context.h"

namespace lumanor::agent {

// Loads or creates the identity, passes the terms gate and registers the device under `name`;
// prints "device_id=…". The registration itself carries the accepted terms version.
boost::asio::awaitable<void> run_register_command(const CommandContext& context, std::string name);

}  // namespace lumanor::agent
