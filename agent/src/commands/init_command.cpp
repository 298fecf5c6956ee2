#include "commands/init_command.h"

#include <iostream>

#include "consent/terms_gate.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/client_core/identity/identity_store.h"

namespace lumanor::agent {

boost::asio::awaitable<void> run_init_command(const CommandContext& context) {
  auto record = client_core::load_or_create_identity(context.identity_path);
  ensure_terms_accepted(context.identity_path, record, context.dialog);
  if (!record.device_id) {
    std::cout << "identity_ready=true registered=false" << std::endl;
    co_return;
  }
  const client_core::ApiClient client(context.server);
  co_await client_core::record_legal_acceptance(client, record);
  std::cout << "identity_ready=true registered=true" << std::endl;
}

}  // namespace lumanor::agent
