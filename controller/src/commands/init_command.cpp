#include "commands/init_command.h"

#include <iostream>

#include "lumanor/client_core/identity/identity_store.h"

namespace lumanor::controller {
namespace {

const char* bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

void run_init_command(const CommandContext& context) {
  const auto record = client_core::load_or_create_identity(context.identity_path);
  std::cout << "identity_ready=true registered=" << bool_text(record.device_id.has_value())
            << " legal_accepted=" << bool_text(record.accepted_legal_version == client_core::CURRENT_LEGAL_VERSION)
            << std::endl;
}

}  // namespace lumanor::controller
