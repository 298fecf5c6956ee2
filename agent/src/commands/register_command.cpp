#include "commands/register_command.h"

#include <iostream>

#include "consent/terms_gate.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/device_registration.h"
#include "lumanor/client_core/identity/identity_store.h"

namespace lumanor::agent {

boost::asio::awaitable<void> run_register_command(const CommandContext& context, std::string name) {
  auto record = client_core::load_or_create_identity(context.identity_path);
  ensure_terms_accepted(context.identity_path, record, context.dialog);
  const client_core::ApiClient client(context.server);
  const auto device_id =
      co_await client_core::register_and_save(client, context.identity_path, record, std::move(name));
  std::cout << "device_id=" << device_id << std::endl;
}

}  // namespace lumanor::agent
