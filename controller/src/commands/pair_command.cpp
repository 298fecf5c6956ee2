#include "commands/pair_command.h"

#include <iostream>

#include "legal_gate.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/client_core/identity/identity_store.h"
#include "lumanor/client_core/reply_member.h"

namespace lumanor::controller {

boost::asio::awaitable<void> run_pair_command(const CommandContext& context, std::string code) {
  const auto record = client_core::load_identity(context.identity_path);
  require_accepted_legal_version(record);
  const client_core::ApiClient client(context.server);
  const auto reply = co_await client_core::claim_pairing_code(client, record, std::move(code));
  std::cout << "paired_target=" << client_core::member_json_text(reply, "target_device_id") << std::endl;
}

}  // namespace lumanor::controller
