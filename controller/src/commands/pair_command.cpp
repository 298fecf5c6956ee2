#include "commands/pair_command.h"

#include "legal_gate.h"
#include "lumanor/client_core/identity_store.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {

boost::asio::awaitable<void> run_pair_command(const CommandContext& context, const std::string&) {
  const auto record = client_core::load_identity(context.identity_path);
  require_accepted_legal_version(record);
  throw Error("pairing is not available in this build yet");
  co_return;
}

}  // namespace lumanor::controller
