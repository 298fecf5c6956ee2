#include "run_cli.h"

#include "commands/accept_legal_command.h"
#include "commands/connect_command.h"
#include "commands/init_command.h"
#include "commands/pair_command.h"
#include "commands/register_command.h"
#include "lumanor/client_core/id_command.h"
#include "lumanor/client_core/identity/identity_store.h"
#include "window/run_desktop.h"

namespace lumanor::controller {

boost::asio::awaitable<void> run_cli(client_core::Runtime&, Cli cli, client_core::TerminationSignals& signals) {
  const CommandContext context{cli.server, cli.identity ? *cli.identity : client_core::default_identity_path()};
  const auto command = cli.command.value_or(DashboardCommand{});
  if (std::holds_alternative<InitCommand>(command)) {
    run_init_command(context);
  } else if (const auto* accept = std::get_if<AcceptLegalCommand>(&command)) {
    co_await run_accept_legal_command(context, accept->authority_confirmed);
  } else if (std::holds_alternative<IdCommand>(command)) {
    client_core::run_id_command(context.identity_path);
  } else if (const auto* registration = std::get_if<RegisterCommand>(&command)) {
    co_await run_register_command(context, registration->name);
  } else if (const auto* pairing = std::get_if<PairCommand>(&command)) {
    co_await run_pair_command(context, pairing->code);
  } else if (const auto* connect = std::get_if<ConnectCommand>(&command)) {
    co_await run_connect_command(context, connect->target_device_id, signals);
  } else {
    run_desktop(context.server, context.identity_path, signals);
  }
  co_return;
}

}  // namespace lumanor::controller
