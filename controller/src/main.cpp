#include "controller_cli.h"
#include "lumanor/client_core/program.h"
#include "lumanor/client_core/termination_signals.h"
#include "lumanor/platform/process_signals.h"
#include "run_cli.h"

int main(int argc, char** argv) {
  lumanor::controller::ControllerCommandLine command_line;
  if (const auto status = lumanor::client_core::parse_command_line(command_line.app(), argc, argv)) return *status;
  const auto cli = command_line.cli();
  // For the whole run: each session attaches to it while it runs; at any other time a signal
  // ends the program as it always did. SIGHUP comes when the terminal that runs `connect` is
  // closed, or from a session manager ending the window.
  lumanor::client_core::TerminationSignals signals(
      {lumanor::platform::interrupt_signal, lumanor::platform::terminate_signal, lumanor::platform::hang_up_signal});
  const int status = lumanor::client_core::run_program(
      [&](lumanor::client_core::Runtime& runtime) { return lumanor::controller::run_cli(runtime, cli, signals); });
  return signals.exit_status(status);
}
