#include "commands/init_command.h"

#include <iostream>

#include "consent/terms_gate.h"
#include "lumanor/client_core/identity_store.h"
#include "lumanor/protocol/error.h"

namespace lumanor::agent {

boost::asio::awaitable<void> run_init_command(const CommandContext& context) {
  auto record = client_core::load_or_create_identity(context.identity_path);
  ensure_terms_accepted(context.identity_path, record, context.dialog);
  if (!record.device_id) {
    std::cout << "identity_ready=true registered=false" << std::endl;
    co_return;
  }
  throw Error("telling the control plane is not available in this build yet");
}

}  // namespace lumanor::agent
