#pragma once

#include "commands/command_context.h"

namespace lumanor::controller {

// Loads or creates the identity and prints whether it is registered and has accepted the
// current terms. No network.
void run_init_command(const CommandContext& context);

}  // namespace lumanor::controller
