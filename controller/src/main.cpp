#include "controller_cli.h"
#include "lumanor/client_core/program.h"
#include "run_cli.h"

int main(int argc, char** argv) {
  lumanor::controller::ControllerCommandLine command_line;
  if (const auto status = lumanor::client_core::parse_command_line(command_line.app(), argc, argv)) return *status;
  const auto cli = command_line.cli();
  return lumanor::client_core::run_program(
      [&](lumanor::client_core::Runtime& runtime) { return lumanor::controller::run_cli(runtime, cli); });
}
