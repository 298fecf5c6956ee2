// Agent and controller against the local control plane, as processes: registration, the
// pairing code and its claim, and the replies the commands must cope with. The agent's
// identity has its terms accepted beforehand, so no dialog is needed here.

#include <gtest/gtest.h>

#include "child_process.h"
#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/test_support/suite_shared.h"
#include "plane_log.h"
#include "test_home.h"

namespace lumanor::e2e {
namespace {

// Drives the agent and the controller as processes against one local plane shared by the whole
// suite, with fresh agent and controller homes for each test. run places --server and the plane's
// address before the command. register_agent accepts the terms locally, registers the agent and
// parses the id it prints. fail_next arms a one-shot fault: the next call to the named operation
// receives the given JSON body with HTTP 200, which feeds the commands odd replies. Because the
// plane is shared, tests count requests and operations from a point they record, and never
// absolutely.
const std::string AGENT = LUMANOR_AGENT_PATH;
const std::string CONTROLLER = LUMANOR_CONTROLLER_PATH;

class Pairing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plane_.make(); }
  static void TearDownTestSuite() { plane_.reset(); }

  ProcessResult run(const std::string& program, const TestHome& home, std::vector<std::string> args) {
    std::vector<std::string> argv = {program, "--server", plane_->base_url()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, home.environment());
  }

  // Registers the agent's accepted identity; returns its device id.
  std::string register_agent() {
    // The terms are accepted locally first, so register runs without any dialog.
    agent_home_.accept_terms_locally();
    const auto result = run(AGENT, agent_home_, {"register", "--name", "Reception PC"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The same "device_id=" parse as elsewhere: drop 10 characters and the trailing newline. A
    // failed registration is only reported, and the string returned is then meaningless.
    return result.out.substr(10, result.out.size() - 11);
  }

  void fail_next(const std::string& operation, const std::string& body) {
    // times 1 limits the fault to the next call. The 200 status and JSON content type make the
    // reply look successful, so only its body is odd.
    plane_->test_post(
        "faults/http",
        {{"endpoint", operation}, {"status", 200}, {"body", body}, {"content_type", "application/json"}, {"times", 1}});
  }

  static inline test_support::SuiteShared<test_support::LocalPlane> plane_;
  TestHome agent_home_;
  TestHome controller_home_;
};

TEST_F(Pairing, OperatorRegistersAndClaimsTheAgentsCode) {
  // Taken before the agent registers, so the operation list below starts with the agent's
  // register_device.
  const auto since = logged_requests(*plane_);
  const auto agent_id = register_agent();
  auto result = run(AGENT, agent_home_, {"pair-code"});
  ASSERT_EQ(result.status, 0) << result.err;
  // "pairing_code=" is 13 characters, and the code runs up to the first newline; for example
  // "pairing_code=12345678\nexpires..." gives "12345678".
  const auto code = result.out.substr(13, result.out.find('\n') - 13);

  result = run(CONTROLLER, controller_home_, {"init"});
  EXPECT_EQ(result.out, "identity_ready=true registered=false legal_accepted=false\n");
  const auto before_acceptance = logged_requests(*plane_);
  result = run(CONTROLLER, controller_home_, {"accept-legal", "--authority-confirmed"});
  EXPECT_EQ(result.out, "legal_accepted=2026-08-25-input-pilot\n");
  // Accepting on an unregistered controller identity makes no request to the plane.
  EXPECT_EQ(logged_requests(*plane_), before_acceptance) << "an unregistered identity tells nobody";

  result = run(CONTROLLER, controller_home_, {"register", "--name", "Operator Desk"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto controller_id = result.out.substr(10, result.out.size() - 11);
  EXPECT_EQ(run(CONTROLLER, controller_home_, {"id"}).out, controller_id + "\n");

  result = run(CONTROLLER, controller_home_, {"pair", code});
  EXPECT_EQ(result.status, 0) << result.err;
  // The target is printed as a JSON string, quotes included.
  EXPECT_EQ(result.out, "paired_target=\"" + agent_id + "\"\n");

  // A second acceptance, this time on a registered identity; it supplies the final
  // record_legal_acceptance in the list below.
  result = run(CONTROLLER, controller_home_, {"accept-legal", "--authority-confirmed"});
  EXPECT_EQ(result.status, 0) << result.err;
  result = run(CONTROLLER, controller_home_, {"init"});
  EXPECT_EQ(result.out, "identity_ready=true registered=true legal_accepted=true\n");

  EXPECT_EQ(verified_operations(*plane_, since),
            (std::vector<std::string>{"register_device", "record_legal_acceptance", "request_pairing_code",
                                      "register_device", "claim_pairing_code", "record_legal_acceptance"}));
  const auto state = plane_->test_get("state");
  // Other tests add devices to the shared state, so only the controller's own entry is checked.
  for (const auto& device : state["devices"]) {
    if (device["device_id"] != controller_id) continue;
    EXPECT_EQ(device["display_name"], "Operator Desk");
    EXPECT_EQ(device["platform"], "linux");
    EXPECT_EQ(device["legal_version"], client_core::CURRENT_LEGAL_VERSION);
  }
}

TEST_F(Pairing, ClaimReplyWithoutTargetPrintsNull) {
  controller_home_.accept_terms_locally();
  ASSERT_EQ(run(CONTROLLER, controller_home_, {"register", "--name", "Operator"}).status, 0);
  // The reply has no target, and pair prints it as JSON null while still exiting 0.
  fail_next("claim_pairing_code", "{\"paired\":true}");
  const auto result = run(CONTROLLER, controller_home_, {"pair", "00000000"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "paired_target=null\n");
}

TEST_F(Pairing, PairingCodeRepliesTheAgentMustCopeWith) {
  register_agent();
  struct Case {
    std::string reply;
    int status;
    std::string out;
    std::string err;
  };
  // In turn: a missing expiry prints null, a string expiry prints as a quoted JSON string, and a
  // numeric code fails with status 1 and nothing on standard output.
  for (const auto& c :
       {Case{R"({"code":"12345678"})", 0, "pairing_code=12345678\nexpires_in_seconds=null\n", ""},
        Case{R"({"code":"1","expires_in_seconds":"soon"})", 0, "pairing_code=1\nexpires_in_seconds=\"soon\"\n", ""},
        Case{R"({"code":12345678,"expires_in_seconds":600})", 1, "", "Error: missing pairing code\n"}}) {
    // The fault is spent after one call, so each case arms it again.
    fail_next("request_pairing_code", c.reply);
    const auto result = run(AGENT, agent_home_, {"pair-code"});
    EXPECT_EQ(result.status, c.status) << c.reply;
    EXPECT_EQ(result.out, c.out) << c.reply;
    EXPECT_EQ(result.err, c.err) << c.reply;
  }
}

TEST_F(Pairing, PairCodeOnAnUnregisteredDeviceSendsNothing) {
  agent_home_.accept_terms_locally();
  // An unregistered device must fail locally without sending any request.
  const auto before = logged_requests(*plane_);
  const auto result = run(AGENT, agent_home_, {"pair-code"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: device is not registered\n");
  EXPECT_EQ(logged_requests(*plane_), before);
}

}  // namespace
}  // namespace lumanor::e2e
