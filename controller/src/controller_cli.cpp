#include "controller_cli.h"

#include "lumanor/client_core/program.h"

namespace lumanor::controller {

ControllerCommandLine::ControllerCommandLine()
    : app_(std::make_unique<CLI::App>("lumanor support controller", "lumanor controller")) {
  auto& app = *app_;
  client_core::add_program_options(app, "lumanor controller", cli_.server, cli_.identity);
  app.require_subcommand(0, 1);
  app.add_subcommand("init");
  app.add_subcommand("accept-legal")->add_flag("--authority-confirmed", authority_confirmed_);
  app.add_subcommand("register")->add_option("--name", register_name_)->option_text("NAME")->required();
  app.add_subcommand("id");
  app.add_subcommand("pair")->add_option("code", pair_code_)->option_text("CODE")->required();
  app.add_subcommand("dashboard");
  app.add_subcommand("connect")
      ->add_option("target_device_id", target_device_id_)
      ->option_text("TARGET_DEVICE_ID")
      ->required();
}

Cli ControllerCommandLine::cli() const {
  Cli cli = cli_;
  const auto chosen = app_->get_subcommands();
  if (chosen.empty()) return cli;
  const auto& word = chosen.front()->get_name();
  if (word == "init") cli.command = InitCommand{};
  if (word == "accept-legal") cli.command = AcceptLegalCommand{authority_confirmed_};
  if (word == "register") cli.command = RegisterCommand{register_name_};
  if (word == "id") cli.command = IdCommand{};
  if (word == "pair") cli.command = PairCommand{pair_code_};
  if (word == "dashboard") cli.command = DashboardCommand{};
  if (word == "connect") cli.command = ConnectCommand{target_device_id_};
  return cli;
}

}  // namespace lumanor::controller
