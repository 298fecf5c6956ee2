#include "agent_cli.h"
#include "lumanor/client_core/program.h"
#include "lumanor/platform/process_signals.h"
#include "run_agent.h"

#include <iostream>

int main(int argc, char** argv) {
  lumanor::agent::AgentCommandLine command_line;
  if (argc <= 1) {
    // A bare start is almost always someone looking for the usage, not a mistake to report.
    std::cerr << command_line.app().help();
    return 2;
  }
  if (const auto status = lumanor::client_core::parse_command_line(command_line.app(), argc, argv)) return *status;
  const auto cli = command_line.cli();
  // One for the whole process, outliving every session that attaches to it. Ctrl+\ in the
  // agent's terminal is a request to end as Ctrl+C is, not a crash.
  lumanor::client_core::TerminationSignals signals({lumanor::platform::interrupt_signal,
                                                    lumanor::platform::terminate_signal,
                                                    lumanor::platform::hang_up_signal, lumanor::platform::quit_signal});
  const int status = lumanor::client_core::run_program(
      [&](lumanor::client_core::Runtime& runtime) { return lumanor::agent::run_agent(runtime, cli, signals); });
  return signals.exit_status(status);
}
