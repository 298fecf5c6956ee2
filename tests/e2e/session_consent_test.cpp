// The target's user decides: the listening agent and a connecting controller as processes, the
// screen-sharing request answered (or left alone) in the agent's real dialog.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "answer_dialog.h"
#include "child_process.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/xvfb_display.h"
#include "test_home.h"

namespace lumanor::e2e {
namespace {

using namespace std::chrono_literals;

const std::string AGENT = LUMANOR_AGENT_PATH;
const std::string CONTROLLER = LUMANOR_CONTROLLER_PATH;
const std::string CONSENT_TITLE = "lumanor screen sharing request";
const std::string WAITING = "lumanor agent is visible and waiting.";

std::string session_state(const test_support::LocalPlane& plane, const std::string& id) {
  const auto state = plane.test_get("state");
  for (const auto& session : state["sessions"]) {
    if (session.value("session_id", "") == id) return session.value("state", "");
  }
  return "missing";
}

class Consent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_.make(); }
  static void TearDownTestSuite() { display_.reset(); }

  // The agent registered with its terms accepted, the controller paired with it; the agent
  // then listens. Returns the agent's device id.
  std::string pair_and_listen(const test_support::LocalPlane& plane) {
    server_ = plane.base_url();
    agent_home_.accept_terms_locally();
    const auto registered = agent({"register", "--name", "Reception PC"});
    const auto code = agent({"pair-code"});
    for (std::vector<std::string> args : {std::vector<std::string>{"init"}, {"accept-legal", "--authority-confirmed"},
                                          {"register", "--name", "Operator Desk"},
                                          {"pair", code.out.substr(13, code.out.find('\n') - 13)}}) {
      const auto result = run_process(controller_argv(args), controller_home_.environment());
      EXPECT_EQ(result.status, 0) << result.err;
    }
    listening_ = std::make_unique<ChildProcess>(std::vector<std::string>{AGENT, "--server", server_, "listen"},
                                                agent_home_.environment(display_->name()));
    EXPECT_TRUE(listening_->wait_for_output(WAITING, 20s)) << listening_->err();
    return registered.out.substr(10, registered.out.size() - 11);
  }

  ProcessResult agent(std::vector<std::string> args) {
    args.insert(args.begin(), {AGENT, "--server", server_});
    auto result = run_process(args, agent_home_.environment());
    EXPECT_EQ(result.status, 0) << result.err;
    return result;
  }

  std::vector<std::string> controller_argv(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{CONTROLLER, "--server", server_};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  ProcessResult answer(Answer answer) {
    return run_process({LUMANOR_ANSWER_DIALOG_PATH, CONSENT_TITLE, answer == Answer::yes ? "yes" : "no"},
                       agent_home_.environment(display_->name()));
  }

  static inline test_support::SuiteShared<test_support::XvfbDisplay> display_;
  TestHome agent_home_;
  TestHome controller_home_;
  std::string server_;
  std::unique_ptr<ChildProcess> listening_;
};

TEST_F(Consent, NoRejectsTheSessionOnBothEnds) {
  test_support::LocalPlane plane;
  const auto target = pair_and_listen(plane);
  ChildProcess connecting(controller_argv({"connect", target}), controller_home_.environment());
  ASSERT_TRUE(connecting.wait_for_output("session_requested=", 20s)) << connecting.err();
  const auto requested = connecting.out();
  const auto session_id = requested.substr(18, requested.find(';') - 18);

  EXPECT_EQ(answer(Answer::no).status, 0);
  const auto result = connecting.wait(20s);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: target rejected the session\n");
  EXPECT_TRUE(listening_->wait_for_output("session_rejected=" + session_id + "\n", 10s)) << listening_->out();
  EXPECT_EQ(session_state(plane, session_id), "rejected");
}

TEST_F(Consent, AnUnansweredRequestExpiresAtTheControllerAfterItsLifetime) {
  // The controller waits the request's lifetime (1 s here) and 5 s more.
  test_support::LocalPlane plane({.extra_args = {"--session-ttl", "1"}});
  const auto target = pair_and_listen(plane);
  const auto started = std::chrono::steady_clock::now();
  const auto result = run_process(controller_argv({"connect", target}), controller_home_.environment(), 30s);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 6s);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: target consent request expired\n");
  // A session that never began is not ended by the controller.
  EXPECT_EQ(plane.test_get("logs/end_calls"), nlohmann::json::array());
}

}  // namespace
}  // namespace lumanor::e2e
