#include "commands/accept_legal_command.h"

#include <iostream>

#include "legal_gate.h"
#include "lumanor/client_core/identity_store.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {

boost::asio::awaitable<void> run_accept_legal_command(const CommandContext& context, bool authority_confirmed) {
  if (!authority_confirmed) throw Error(authority_confirmation_required());
  auto record = client_core::load_or_create_identity(context.identity_path);
  client_core::mark_legal_version_accepted(record);
  if (record.device_id) throw Error("telling the control plane is not available in this build yet");
  client_core::save_identity(context.identity_path, record);
  std::cout << "legal_accepted=" << client_core::CURRENT_LEGAL_VERSION << std::endl;
  co_return;
}

}  // namespace lumanor::controller
