#pragma once

#include <boost/asio/awaitable.hpp>

#include "commands/command_context.h"

namespace lumanor::controller {

// Registers this workstation under `name` once the terms were accepted; prints "device_id=…".
boost::asio::awaitable<void> run_register_command(const CommandContext& context, std::string name);

}  // namespace lumanor::controller
