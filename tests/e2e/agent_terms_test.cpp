// The agent's terms dialog as its user meets it: a real GTK box on a private X display,
// answered from the keyboard.

#include <gtest/gtest.h>

#include "child_process.h"
#include "lumanor/client_core/identity_store.h"
#include "test_home.h"
#include "xvfb_display.h"

namespace lumanor::e2e {
namespace {

const std::string TERMS_TITLE = "lumanor B2B pilot terms";
const std::string REFUSED = "Error: current lumanor B2B pilot terms were not accepted\n";

class AgentTerms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new XvfbDisplay(); }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  // Runs the agent with `args` while answer-dialog answers the terms dialog.
  ProcessResult run_answering(const std::vector<std::string>& args, const std::string& answer) {
    std::vector<std::string> argv = {LUMANOR_AGENT_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess agent(argv, home_.environment(display_->name()));
    const auto answered = run_process({LUMANOR_ANSWER_DIALOG_PATH, TERMS_TITLE, answer}, home_.environment(display_->name()));
    EXPECT_EQ(answered.status, 0) << answered.err;
    return agent.wait();
  }

  TestHome home_;
  static XvfbDisplay* display_;
};

XvfbDisplay* AgentTerms::display_ = nullptr;

TEST_F(AgentTerms, YesOnAFreshDeviceRecordsTheTermsWithoutNetwork) {
  // An unusable server does not matter: an unregistered device sends nothing.
  const auto result = run_answering({"--server", "ftp://unusable", "init"}, "yes");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "identity_ready=true registered=false\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(client_core::load_identity(home_.default_identity_path()).accepted_legal_version,
            client_core::CURRENT_LEGAL_VERSION);

  // Once accepted, no dialog appears again: with no display the command would otherwise fail.
  const auto again = run_process({LUMANOR_AGENT_PATH, "init"}, home_.environment());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "identity_ready=true registered=false\n");
}

TEST_F(AgentTerms, EscapeRefusesAndLeavesAnOlderAcceptanceUntouched) {
  const auto path = home_.root() / "older.identity";
  auto record = client_core::load_or_create_identity(path);
  record.accepted_legal_version = "2025-01-01-pilot";
  client_core::save_identity(path, record);
  const auto before = file_bytes(path);

  const auto result = run_answering({"--identity", path.string(), "init"}, "no");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, REFUSED);
  EXPECT_EQ(file_bytes(path), before);
}

TEST(AgentTermsWithoutDisplay, CountsAsNo) {
  TestHome home;
  const auto result = run_process({LUMANOR_AGENT_PATH, "init"}, home.environment());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, REFUSED);
}

}  // namespace
}  // namespace lumanor::e2e
