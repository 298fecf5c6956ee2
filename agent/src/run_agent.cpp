/*
 * Uses the given identity path or the default one, builds the command context around one native
 * yes/no dialog, and dispatches on the parsed command variant. Any command other than init,
 * register, id or pair-code runs the listen loop with the termination signals.
 */
#include "run_agent.h"

#include "commands/init_command.h"
#include "commands/pair_code_command.h"
#include "commands/register_command.h"
#include "listen/listen_command.h"
#include "lumanor/client_core/id_command.h"
#include "lumanor/client_core/identity/identity_store.h"

namespace lumanor::agent {

boost::asio::awaitable<void> run_agent(client_core::Runtime&, Cli cli, client_core::TerminationSignals& signals) {
  const auto identity_path = cli.identity ? *cli.identity : client_core::default_identity_path();
  NativeYesNoDialog dialog;
  const CommandContext context{cli.server, identity_path, dialog};
  if (std::holds_alternative<InitCommand>(cli.command)) {
    co_await run_init_command(context);
  } else if (const auto* registration = std::get_if<RegisterCommand>(&cli.command)) {
    co_await run_register_command(context, registration->name);
  } else if (std::holds_alternative<IdCommand>(cli.command)) {
    // The id command is synchronous and uses only the identity path, not the server or the dialog.
    client_core::run_id_command(identity_path);
  } else if (std::holds_alternative<PairCodeCommand>(cli.command)) {
    co_await run_pair_code_command(context);
  } else {
    co_await run_listen_command(context, cli.synthetic_capture, signals);
  }
}

}  // namespace lumanor::agent
