#pragma once

#include <boost/asio/awaitable.hpp>

#include "commands/command_context.h"

namespace lumanor::controller {

// Claims a target's pairing code once the terms were accepted; prints "paired_target=" and
// the reply's target device id as JSON text (null when the reply has none).
boost::asio::awaitable<void> run_pair_command(const CommandContext& context, std::string code);

}  // namespace lumanor::controller
