#include "paired_programs.h"

#include <gtest/gtest.h>

namespace lumanor::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view WAITING = "lumanor agent is visible and waiting.";

// The value of the first "NAME=value" line.
std::string line_value(const std::string& output, const std::string& name) {
  const auto start = output.find(name + "=");
  if (start == std::string::npos) return {};
  const auto from = start + name.size() + 1;
  return output.substr(from, output.find('\n', from) - from);
}

}  // namespace

PairedPrograms::PairedPrograms(std::string server) : server_(std::move(server)) {
  agent_home_.accept_terms_locally();
  const auto registered = run_process(agent_argv({"register", "--name", "Reception PC"}), agent_home_.environment());
  EXPECT_EQ(registered.status, 0) << registered.err;
  target_id_ = line_value(registered.out, "device_id");
  const auto code = run_process(agent_argv({"pair-code"}), agent_home_.environment());
  EXPECT_EQ(code.status, 0) << code.err;
  for (const auto& args : std::vector<std::vector<std::string>>{{"init"},
                                                                {"accept-legal", "--authority-confirmed"},
                                                                {"register", "--name", "Operator Desk"},
                                                                {"pair", line_value(code.out, "pairing_code")}}) {
    const auto result = run_process(controller_argv(args), controller_home_.environment());
    EXPECT_EQ(result.status, 0) << result.err;
  }
}

std::vector<std::string> PairedPrograms::agent_argv(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{LUMANOR_AGENT_PATH, "--server", server_};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<std::string> PairedPrograms::controller_argv(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{LUMANOR_CONTROLLER_PATH, "--server", server_};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ChildProcess& PairedPrograms::listen(const std::string& display, const Launch& launch) {
  auto& agent = *running_.emplace_back(
      std::make_unique<ChildProcess>(launch(agent_argv({"listen"})), agent_home_.environment(display)));
  EXPECT_TRUE(agent.wait_for_output(WAITING, 20s)) << agent.err();
  return agent;
}

ChildProcess& PairedPrograms::connect(const std::string& display, const Launch& launch) {
  const auto environment =
      display.empty() ? controller_home_.environment() : controller_home_.environment(display);
  return *running_.emplace_back(
      std::make_unique<ChildProcess>(launch(controller_argv({"connect", target_id_})), environment));
}

std::string requested_session(const std::string& controller_output) {
  const auto value = line_value(controller_output, "session_requested");
  return value.substr(0, value.find(';'));
}

}  // namespace lumanor::e2e
