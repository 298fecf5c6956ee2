/*
 * Drives the agent program in its own test home: the constructor accepts the terms and registers,
 * keeping the device id from the output, then pairing codes and listening agents are asked for on
 * demand. Listening agents are owned by running_ and ended with the object.
 */
#include "registered_agent.h"

#include <gtest/gtest.h>

namespace lumanor::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view WAITING = "lumanor agent is visible and waiting.";

}  // namespace

// Terms are accepted in the home before registering, and the device id comes from the "device_id="
// line of the output.
RegisteredAgent::RegisteredAgent(std::string server) : server_(std::move(server)) {
  home_.accept_terms_locally();
  const auto registered = run_process(argv({"register", "--name", "Reception PC"}), home_.environment());
  EXPECT_EQ(registered.status, 0) << registered.err;
  device_id_ = line_value(registered.out, "device_id");
}

std::string RegisteredAgent::pairing_code() const {
  // Each call runs pair-code again, so every call yields a new code.
  const auto code = run_process(argv({"pair-code"}), home_.environment());
  EXPECT_EQ(code.status, 0) << code.err;
  return line_value(code.out, "pairing_code");
}

ChildProcess& RegisteredAgent::listen(const std::string& display, const Launch& launch) {
  auto& agent =
      *running_.emplace_back(std::make_unique<ChildProcess>(launch(argv({"listen"})), home_.environment(display)));
  // Waits at most HANG_LIMIT; on failure the expectation fails but the process is still returned.
  EXPECT_TRUE(agent.wait_for_output(WAITING, test_support::HANG_LIMIT)) << agent.err();
  return agent;
}

std::vector<std::string> RegisteredAgent::argv(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{LUMANOR_AGENT_PATH, "--server", server_};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string line_value(const std::string& output, const std::string& name) {
  // Matches "NAME=" anywhere in the output, not only at the start of a line.
  const auto start = output.find(name + "=");
  if (start == std::string::npos) return {};
  const auto from = start + name.size() + 1;
  // With no newline after the value, npos - from stays past the end, so substr keeps the rest;
  // "a=1\ndevice_id=D7\n" gives "D7" for device_id.
  return output.substr(from, output.find('\n', from) - from);
}

}  // namespace lumanor::e2e
