#pragma once

#include <boost/asio/awaitable.hpp>

#include "commands/command_context.h"

namespace lumanor::controller {

// Records the operator's acceptance of the current terms. Refuses without the explicit
// authority confirmation; a registered identity first tells the control plane, and nothing is
// saved when the control plane refuses.
boost::asio::awaitable<void> run_accept_legal_command(const CommandContext& context, bool authority_confirmed);

}  // namespace lumanor::controller
