#include "commands/accept_legal_command.h"

#include <iostream>

#include "legal_gate.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/client_core/identity/identity_store.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {

boost::asio::awaitable<void> run_accept_legal_command(const CommandContext& context, bool authority_confirmed) {
  if (!authority_confirmed) throw Error(authority_confirmation_required());
  auto record = client_core::load_or_create_identity(context.identity_path);
  client_core::mark_legal_version_accepted(record);
  // An unregistered identity has nobody to tell yet; its registration carries the version.
  if (record.device_id) {
    const client_core::ApiClient client(context.server);
    co_await client_core::record_legal_acceptance(client, record);
  }
  client_core::save_identity(context.identity_path, record);
  std::cout << "legal_accepted=" << client_core::CURRENT_LEGAL_VERSION << std::endl;
}

}  // namespace lumanor::controller
