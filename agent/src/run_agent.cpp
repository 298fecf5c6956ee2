#include "run_agent.h"

#include "commands/id_command.h"
#include "lumanor/client_core/identity_store.h"
#include "lumanor/protocol/error.h"

namespace lumanor::agent {

boost::asio::awaitable<void> run_agent(client_core::Runtime&, Cli cli) {
  const auto identity_path = cli.identity ? *cli.identity : client_core::default_identity_path();
  if (std::holds_alternative<IdCommand>(cli.command)) {
    run_id_command(identity_path);
    co_return;
  }
  throw Error("this command is not available in this build yet");
}

}  // namespace lumanor::agent
