#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "commands/command_context.h"

namespace lumanor::controller {

// Runs one view-only remote session with the target, its frames in the viewer window, once
// the identity has accepted the terms (connect_session.h).
boost::asio::awaitable<void> run_connect_command(const CommandContext& context, std::string target_device_id);

}  // namespace lumanor::controller
