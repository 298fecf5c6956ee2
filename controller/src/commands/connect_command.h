#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "commands/command_context.h"
#include "lumanor/client_core/termination_signals.h"

namespace lumanor::controller {

// Runs one view-only remote session with the target, its frames in the viewer window, once
// the identity has accepted the terms (connect_session.h). From the request on, the session is
// attached to `signals`: SIGINT, SIGTERM or SIGHUP stops it in order, as the viewer's Escape does.
boost::asio::awaitable<void> run_connect_command(const CommandContext& context, std::string target_device_id,
                                                 client_core::TerminationSignals& signals);

}  // namespace lumanor::controller
