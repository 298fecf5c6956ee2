#pragma once
// A target and an operator ready for a session, as the real programs: the agent registered
// with its terms accepted, the controller registered, with its terms accepted, and paired with
// it, each in a throw-away home. Then the agent listens and the controller connects, each
// started as the test says (directly, or inside a network namespace).
//
// One test thread uses an instance; the processes it started are killed when it is dropped.

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "registered_agent.h"
#include "test_home.h"

namespace lumanor::e2e {

class PairedPrograms {
 public:
  // Registers and pairs both against the plane at `server`; test expectations fail on errors.
  explicit PairedPrograms(std::string server);

  const std::string& target_id() const { return agent_.device_id(); }
  const std::string& server() const { return server_; }

  // `lumanor_agent listen` with its dialogs on `display`; returns once it says it is waiting
  // (at most 20 s; an expectation fails otherwise).
  ChildProcess& listen(const std::string& display, const Launch& launch = DIRECTLY) {
    return agent_.listen(display, launch);
  }

  // `lumanor_controller connect TARGET`, its viewer on `display` when given.
  ChildProcess& connect(const std::string& display = "", const Launch& launch = DIRECTLY);

  // `lumanor_controller` with no command: the operator's window, on `display`.
  ChildProcess& open_window(const std::string& display, const Launch& launch = DIRECTLY);

  // The controller's argv for any command.
  std::vector<std::string> controller_argv(const std::vector<std::string>& args) const;
  const TestHome& controller_home() const { return controller_home_; }
  const TestHome& agent_home() const { return agent_.home(); }

 private:
  std::string server_;
  RegisteredAgent agent_;
  TestHome controller_home_;
  std::vector<std::unique_ptr<ChildProcess>> running_;
};

// The id in the controller's "session_requested=ID; ..." line, or an empty text.
std::string requested_session(const std::string& controller_output);

}  // namespace lumanor::e2e
