#include "agent_cli.h"

#include "lumanor/client_core/program.h"

namespace lumanor::agent {

AgentCommandLine::AgentCommandLine()
    : app_(std::make_unique<CLI::App>("Visible consent-first lumanor target agent", "lumanor agent")) {
  auto& app = *app_;
  client_core::add_program_options(app, "lumanor agent", cli_.server, cli_.identity);
  app.add_flag("--synthetic-capture", cli_.synthetic_capture,
               "Use a visible synthetic test pattern instead of the real screen");
  app.require_subcommand(1);
  app.add_subcommand("init");
  app.add_subcommand("register")->add_option("--name", register_name_)->option_text("NAME")->required();
  app.add_subcommand("id");
  app.add_subcommand("pair-code");
  app.add_subcommand("listen");
}

Cli AgentCommandLine::cli() const {
  Cli cli = cli_;
  const auto* chosen = app_->get_subcommands().front();
  const auto& word = chosen->get_name();
  if (word == "init") cli.command = InitCommand{};
  if (word == "register") cli.command = RegisterCommand{register_name_};
  if (word == "id") cli.command = IdCommand{};
  if (word == "pair-code") cli.command = PairCodeCommand{};
  if (word == "listen") cli.command = ListenCommand{};
  return cli;
}

}  // namespace lumanor::agent
