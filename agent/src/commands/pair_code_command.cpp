#include "commands/pair_code_command.h"

#include <iostream>

#include "consent/terms_gate.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/client_core/identity/identity_store.h"
#include "lumanor/client_core/reply_member.h"
#include "lumanor/protocol/error.h"

namespace lumanor::agent {

boost::asio::awaitable<void> run_pair_code_command(const CommandContext& context) {
  auto record = client_core::load_identity(context.identity_path);
  ensure_terms_accepted(context.identity_path, record, context.dialog);
  const client_core::ApiClient client(context.server);
  co_await client_core::record_legal_acceptance(client, record);
  const auto reply = co_await client_core::request_pairing_code(client, record);
  if (!reply.is_object() || !reply.contains("code") || !reply["code"].is_string()) {
    throw Error("missing pairing code");
  }
  std::cout << "pairing_code=" << reply["code"].get<std::string>() << "\n"
            << "expires_in_seconds=" << client_core::member_json_text(reply, "expires_in_seconds") << std::endl;
}

}  // namespace lumanor::agent
