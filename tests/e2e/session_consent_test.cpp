// The target's user decides: the listening agent and a connecting controller as processes, the
// screen-sharing request answered (or left alone) in the agent's real dialog.

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/xvfb_display.h"
#include "paired_programs.h"

namespace lumanor::e2e {
namespace {

using namespace std::chrono_literals;

// Window title by which the answer-dialog helper finds the agent's consent dialog.
const std::string CONSENT_TITLE = "lumanor screen sharing request";

// Searches the plane's "state" snapshot for the session with this id. It returns "" if that entry
// has no state, and "missing" if no session has the id, so a lookup that finds nothing never
// passes for a real state.
std::string session_state(const test_support::LocalPlane& plane, const std::string& id) {
  const auto state = plane.test_get("state");
  for (const auto& session : state["sessions"]) {
    if (session.value("session_id", "") == id) return session.value("state", "");
  }
  return "missing";
}

// Only the X display is shared by the suite. Each test starts its own plane, so logs and session
// state never carry over between tests.
class Consent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_.make(); }
  static void TearDownTestSuite() { display_.reset(); }

  static inline test_support::SuiteShared<test_support::XvfbDisplay> display_;
};

TEST_F(Consent, NoRejectsTheSessionOnBothEnds) {
  test_support::LocalPlane plane;
  PairedPrograms programs(plane.base_url());
  auto& agent = programs.listen(display_->name());
  auto& controller = programs.connect();
  // The id is only known once the controller prints it. Waiting for it also means the request
  // exists before the dialog is answered.
  ASSERT_TRUE(controller.wait_for_output("session_requested=", test_support::HANG_LIMIT)) << controller.err();
  const auto session_id = requested_session(controller.out());

  EXPECT_EQ(run_process({LUMANOR_ANSWER_DIALOG_PATH, CONSENT_TITLE, "no"},
                        programs.agent_home().environment(display_->name()))
                .status,
            0);
  // Refusal ends the controller with status 1 and exactly this one error line.
  const auto result = controller.wait(test_support::HANG_LIMIT);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: target rejected the session\n");
  // The agent prints the rejection with the same id. Matching the trailing newline keeps a longer
  // id from passing.
  EXPECT_TRUE(agent.wait_for_output("session_rejected=" + session_id + "\n", test_support::HANG_LIMIT)) << agent.out();
  EXPECT_EQ(session_state(plane, session_id), "rejected");
}

TEST_F(Consent, AnUnansweredRequestExpiresAtTheControllerAfterItsLifetime) {
  // The controller waits the request's lifetime (1 s here) and 5 s more.
  test_support::LocalPlane plane({.extra_args = {"--session-ttl", "1"}});
  PairedPrograms programs(plane.base_url());
  // The agent listens, but no one answers its dialog, so the request stays open until it expires.
  programs.listen(display_->name());
  const auto started = std::chrono::steady_clock::now();
  // The controller is run to its end here, so the time measured covers its whole wait.
  const auto result = run_process(programs.controller_argv({"connect", programs.target_id()}),
                                  programs.controller_home().environment(), test_support::HANG_LIMIT);
  // A 1 s lifetime plus 5 s gives at least 6 s. A controller that gave up when the lifetime ran
  // out would fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 6s);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: target consent request expired\n");
  // A session that never began is not ended by the controller.
  EXPECT_EQ(plane.test_get("logs/end_calls"), nlohmann::json::array());
}

}  // namespace
}  // namespace lumanor::e2e
