/*
 * Prepares a controller paired with a freshly registered agent, both against the same plane. Its
 * constructor runs the controller's setup commands one by one in the controller's home, the last
 * one with a pairing code taken from the agent. The started programs are kept in running_, so each
 * reference returned stays valid until the object is dropped.
 */
#include "paired_programs.h"

#include <gtest/gtest.h>

namespace lumanor::e2e {

// server_ is declared before agent_, so it copies `server` before agent_ takes the moved string.
PairedPrograms::PairedPrograms(std::string server) : server_(server), agent_(std::move(server)) {
  // The order matters: pairing needs a registered controller with accepted terms. A failed step
  // only fails an expectation, and the later steps still run.
  for (const auto& args : std::vector<std::vector<std::string>>{{"init"},
                                                                {"accept-legal", "--authority-confirmed"},
                                                                {"register", "--name", "Operator Desk"},
                                                                {"pair", agent_.pairing_code()}}) {
    const auto result = run_process(controller_argv(args), controller_home_.environment());
    EXPECT_EQ(result.status, 0) << result.err;
  }
}

std::vector<std::string> PairedPrograms::controller_argv(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{LUMANOR_CONTROLLER_PATH, "--server", server_};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ChildProcess& PairedPrograms::connect(const std::string& display, const Launch& launch) {
  // An empty display uses the home's environment without one.
  const auto environment = display.empty() ? controller_home_.environment() : controller_home_.environment(display);
  // Owning pointers keep each returned reference valid when running_ grows.
  return *running_.emplace_back(
      std::make_unique<ChildProcess>(launch(controller_argv({"connect", target_id()})), environment));
}

ChildProcess& PairedPrograms::open_window(const std::string& display, const Launch& launch) {
  return *running_.emplace_back(
      std::make_unique<ChildProcess>(launch(controller_argv({})), controller_home_.environment(display)));
}

std::string requested_session(const std::string& controller_output) {
  const auto value = line_value(controller_output, "session_requested");
  // "session_requested=abc; x" gives "abc"; with no ';' the whole value is returned.
  return value.substr(0, value.find(';'));
}

}  // namespace lumanor::e2e
