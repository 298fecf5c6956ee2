// The agent's terms dialog as its user meets it: a real GTK box on a private X display,
// answered from the keyboard; then the commands that follow it against the local plane.

#include <gtest/gtest.h>

#include "answer_dialog.h"
#include "child_process.h"
#include "lumanor/client_core/identity/identity_store.h"
#include "lumanor/test_support/suite_shared.h"
#include "plane_log.h"
#include "test_home.h"
#include "lumanor/test_support/xvfb_display.h"

namespace lumanor::e2e {
namespace {

// Runs the agent as a child process while a helper answers its terms dialog by title, then checks
// the exit status, both output streams and the identity file. One X display is shared by the whole
// suite, and each test gets a fresh TestHome. run_answering_terms wraps the helper: a helper that
// fails is reported as a test failure, and the agent's own result is returned. Runs whose
// environment has no display name rely on the dialog being unable to open.
const std::string TERMS_TITLE = "lumanor B2B pilot terms";
// The whole standard error, newline included, both for an Escape answer and for a run with no
// display.
const std::string REFUSED = "Error: current lumanor B2B pilot terms were not accepted\n";
const std::string AGENT = LUMANOR_AGENT_PATH;

class AgentTerms : public ::testing::Test {
 protected:
  // The display is made once, before any test runs, and released after the last one.
  static void SetUpTestSuite() { display_.make(); }
  static void TearDownTestSuite() { display_.reset(); }

  // `yes` chooses Answer::yes or Answer::no for the single dialog expected. The environment
  // carries the shared display's name, so the dialog appears there.
  ProcessResult run_answering_terms(std::vector<std::string> argv, bool yes) {
    const auto run = run_answering(std::move(argv), home_.environment(display_->name()),
                                   {{TERMS_TITLE, yes ? Answer::yes : Answer::no}});
    // Checked with EXPECT rather than ASSERT, so a dialog that was never answered fails the test
    // and the agent's result is still returned.
    EXPECT_EQ(run.answerer.status, 0) << run.answerer.err;
    return run.program;
  }

  TestHome home_;
  static inline test_support::SuiteShared<test_support::XvfbDisplay> display_;
};

TEST_F(AgentTerms, YesOnAFreshDeviceRecordsTheTermsWithoutNetwork) {
  // An unusable server does not matter: an unregistered device sends nothing.
  const auto result = run_answering_terms({AGENT, "--server", "ftp://unusable", "init"}, true);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "identity_ready=true registered=false\n");
  EXPECT_EQ(result.err, "");
  // Acceptance is written to the identity file at the default path, and it must name the current
  // legal version.
  EXPECT_EQ(client_core::load_identity(home_.default_identity_path()).accepted_legal_version,
            client_core::CURRENT_LEGAL_VERSION);

  // Once accepted, no dialog appears again: with no display the command would otherwise fail.
  const auto again = run_process({AGENT, "init"}, home_.environment());
  // The environment here has no display, so status 0 shows that no dialog was attempted.
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "identity_ready=true registered=false\n");
}

// A Return typed into another window just as the box takes the focus must not say Yes.
TEST_F(AgentTerms, ReturnPressedAsTheDialogAppearsIsIgnored) {
  // Two answers for the same title. The later Yes is what lets the run end in acceptance once the
  // early Return has been ignored.
  const auto run = run_answering({AGENT, "init"}, home_.environment(display_->name()),
                                 {{TERMS_TITLE, Answer::early_yes}, {TERMS_TITLE, Answer::yes}});
  EXPECT_EQ(run.answerer.status, 0) << run.answerer.err;
  EXPECT_EQ(run.program.status, 0) << run.program.err;
  EXPECT_EQ(run.program.out, "identity_ready=true registered=false\n");
}

TEST_F(AgentTerms, EscapeRefusesAndLeavesAnOlderAcceptanceUntouched) {
  // A non-default identity path under the test home, passed to the agent with --identity.
  const auto path = home_.root() / "older.identity";
  auto record = client_core::load_or_create_identity(path);
  // An accepted version other than CURRENT_LEGAL_VERSION, so the agent still asks about the
  // current terms.
  record.accepted_legal_version = "2025-01-01-pilot";
  client_core::save_identity(path, record);
  // A byte snapshot: after the refusal the file must not have been rewritten at all.
  const auto before = file_bytes(path);

  const auto result = run_answering_terms({AGENT, "--identity", path.string(), "init"}, false);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, REFUSED);
  EXPECT_EQ(file_bytes(path), before);
}

TEST_F(AgentTerms, NewUserInitialisesRegistersAndObtainsAPairingCode) {
  // This plane belongs to this test alone, so its request log starts empty and the zero below
  // holds.
  test_support::LocalPlane plane;
  const auto& server = plane.base_url();
  const auto env = home_.environment();

  auto result = run_answering_terms({AGENT, "--server", server, "init"}, true);
  EXPECT_EQ(result.out, "identity_ready=true registered=false\n");
  // Accepting the terms on an unregistered device sends nothing to the plane.
  EXPECT_EQ(logged_requests(plane), 0U);

  result = run_process({AGENT, "--server", server, "register", "--name", "Front Desk"}, env);
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_TRUE(result.out.starts_with("device_id=")) << result.out;
  // The output is "device_id=<id>\n". substr(10, size - 11) drops the 10-character prefix and the
  // newline; for example "device_id=abc\n" has size 14, giving substr(10, 3) = "abc".
  const auto device_id = result.out.substr(10, result.out.size() - 11);
  EXPECT_EQ(run_process({AGENT, "id"}, env).out, device_id + "\n");

  result = run_process({AGENT, "--server", server, "pair-code"}, env);
  EXPECT_EQ(result.status, 0) << result.err;
  // The state is fetched once, here. The device checks below read this same snapshot, which is
  // taken before the final init.
  const auto state = plane.test_get("state");
  ASSERT_EQ(state["pairing_codes"].size(), 1U);
  const auto& code = state["pairing_codes"][0];
  EXPECT_EQ(code["target_device_id"], device_id);
  // Only the code is compared; the expiry value merely has to follow it.
  EXPECT_TRUE(result.out.starts_with("pairing_code=" + code["code"].get<std::string>() + "\nexpires_in_seconds="))
      << result.out;

  result = run_process({AGENT, "--server", server, "init"}, env);
  // Now that the device is registered, init reports registered=true.
  EXPECT_EQ(result.out, "identity_ready=true registered=true\n");

  ASSERT_EQ(state["devices"].size(), 1U);
  EXPECT_EQ(state["devices"][0]["device_id"], device_id);
  EXPECT_EQ(state["devices"][0]["display_name"], "Front Desk");
  EXPECT_EQ(state["devices"][0]["platform"], "linux");
  EXPECT_EQ(state["devices"][0]["legal_version"], client_core::CURRENT_LEGAL_VERSION);
  // The expected order ends with a second record_legal_acceptance, which comes after the
  // pairing-code request.
  EXPECT_EQ(verified_operations(plane), (std::vector<std::string>{"register_device", "record_legal_acceptance",
                                                                  "request_pairing_code", "record_legal_acceptance"}));
}

// A plain TEST with no fixture display: the environment names no display, so the dialog cannot
// open, and that ends the same way as a No.
TEST(AgentTermsWithoutDisplay, CountsAsNo) {
  TestHome home;
  const auto result = run_process({AGENT, "init"}, home.environment());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, REFUSED);
}

}  // namespace
}  // namespace lumanor::e2e
