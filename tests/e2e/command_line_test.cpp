// Both programs' command lines and their local commands, as processes: exit statuses, the
// exact lines on standard output and the error reports on standard error.

#include <gtest/gtest.h>

#include "child_process.h"
#include "lumanor/client_core/settings.h"
#include "test_home.h"

namespace lumanor::e2e {
namespace {

// Runs each program as a child process in a fresh TestHome and checks its exit status, standard
// output and standard error. Table cases go through one parameterised test, named after each case
// and compared by prefix; any case expecting status 2 must also leave no identity file behind. Two
// further tests follow. The first is id with no identity, for both programs. The second walks the
// controller's local terms flow: init, then a refused accept-legal, then the network commands
// stopped at the terms gate, and finally a confirmed accept-legal that opens it.
struct CommandLineCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  int status;
  std::string out_begins;  // standard output starts with this
  std::string err_begins;  // standard error starts with this
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// Each case runs in its own home, so no case can see an identity that another one created.
TEST_P(CommandLine, EndsWithItsStatusAndOutput) {
  const auto& c = GetParam();
  TestHome home;
  // The program path goes first, followed by the case's arguments.
  std::vector<std::string> argv = {c.program};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const auto result = run_process(argv, home.environment());
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_TRUE(result.out.starts_with(c.out_begins)) << result.out;
  // An empty prefix would match any output, so in those cases the output must be wholly empty.
  if (c.out_begins.empty()) {
    EXPECT_EQ(result.out, "");
  }
  EXPECT_TRUE(result.err.starts_with(c.err_begins)) << result.err;
  // A refused command line creates nothing.
  if (c.status == 2) {
    EXPECT_FALSE(std::filesystem::exists(home.default_identity_path()));
  }
}

// Copied into std::string so the expected messages can be built with +.
const std::string TERMS(settings::TERMS_URL);
const std::string PRIVACY(settings::PRIVACY_URL);
const char* const AGENT = LUMANOR_AGENT_PATH;
const char* const CONTROLLER = LUMANOR_CONTROLLER_PATH;

// The final lambda names each instantiation after its case, so case names must be unique and
// usable as test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CommandLineCase{"AgentVersion", AGENT, {"--version"}, 0, "lumanor agent 0.5.0\n", ""},
        CommandLineCase{"AgentNoArgumentsShowsHelp", AGENT, {}, 2, "", "Visible consent-first lumanor target agent"},
        CommandLineCase{"AgentServerAfterCommand", AGENT, {"init", "--server", "http://127.0.0.1:1"}, 2, "", "error: "},
        CommandLineCase{"AgentRegisterWithoutName", AGENT, {"register"}, 2, "", "error: --name is required"},
        CommandLineCase{"ControllerVersion", CONTROLLER, {"--version"}, 0, "lumanor controller 0.5.0\n", ""},
        CommandLineCase{"ControllerHelp", CONTROLLER, {"help"}, 0, "lumanor support controller", ""},
        CommandLineCase{"ControllerServerAfterCommand",
                        CONTROLLER,
                        {"pair", "1", "--server", "http://127.0.0.1:1"},
                        2,
                        "",
                        "error: "},
        CommandLineCase{"ControllerRegisterWithoutName", CONTROLLER, {"register"}, 2, "", "error: --name is required"},
        CommandLineCase{"ControllerPairWithoutCode", CONTROLLER, {"pair"}, 2, "", "error: code is required"},
        CommandLineCase{"ControllerUnknownCommand", CONTROLLER, {"pair-code"}, 2, "", "error: "},
        // Without an X display the window cannot open.
        CommandLineCase{"ControllerNoCommandIsTheDashboard", CONTROLLER, {}, 1, "", "Error: desktop UI failed: "},
        CommandLineCase{
            "ControllerConnectWithoutTarget", CONTROLLER, {"connect"}, 2, "", "error: target_device_id is required"},
        CommandLineCase{"ControllerConnectWithoutIdentity",
                        CONTROLLER,
                        {"connect", "device-1"},
                        1,
                        "",
                        "Error: cannot read identity at "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdCommand, WithoutIdentityFailsAndCreatesNothingInEitherProgram) {
  // Each program gets its own fresh home within the loop.
  for (const char* program : {AGENT, CONTROLLER}) {
    TestHome home;
    const auto result = run_process({program, "id"}, home.environment());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // The prefix contains the full default identity path and the "Caused by" chain ending in the
    // OS error text.
    EXPECT_TRUE(result.err.starts_with("Error: cannot read identity at " + home.default_identity_path().string() +
                                       "\n\nCaused by:\n    No such file or directory"))
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(home.default_identity_path()));
  }
}

TEST(ControllerLocalCommands, FreshIdentityAcceptsTheTermsLocallyAndGatesTheNetworkCommands) {
  TestHome home;
  const auto env = home.environment();
  const auto& path = home.default_identity_path();
  const std::string controller = CONTROLLER;
  // An unusable server shows that nothing below reaches a client: the gates come first.
  const std::string unusable = "ftp://unusable";

  // init creates the identity but reports legal_accepted=false. After that, id prints
  // not-registered instead of failing as it does with no identity.
  auto result = run_process({controller, "init"}, env);
  EXPECT_EQ(result.out, "identity_ready=true registered=false legal_accepted=false\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(run_process({controller, "id"}, env).out, "not-registered\n");

  // Without --authority-confirmed, accept-legal must leave the identity file the same byte for
  // byte.
  const auto before = file_bytes(path);
  result = run_process({controller, "accept-legal"}, env);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Error: explicit organizational authority confirmation is required; review legal version "
            "2026-08-25-input-pilot, Terms " +
                TERMS + ", and Privacy " + PRIVACY + ", then rerun with --authority-confirmed\n");
  EXPECT_EQ(file_bytes(path), before);

  // One exact message, expected for every gated command.
  const std::string gate =
      "Error: legal version 2026-08-25-input-pilot is not accepted for this protected identity; review Terms " + TERMS +
      " and Privacy " + PRIVACY + ", then use the dashboard or `accept-legal --authority-confirmed`\n";
  const std::vector<std::vector<std::string>> gated = {
      {"register", "--name", "Desk"}, {"pair", "12345678"}, {"connect", "device-1"}};
  for (const auto& command : gated) {
    // --server comes before the command; the ServerAfterCommand cases show that the reverse order
    // is refused.
    std::vector<std::string> argv = {controller, "--server", unusable};
    argv.insert(argv.end(), command.begin(), command.end());
    result = run_process(argv, env);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, gate);
  }

  // This succeeds even with the unusable server, so accepting on an unregistered identity needs no
  // network.
  result = run_process({controller, "--server", unusable, "accept-legal", "--authority-confirmed"}, env);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "legal_accepted=2026-08-25-input-pilot\n");
  // Once acceptance is recorded, init reports legal_accepted=true.
  EXPECT_EQ(run_process({controller, "init"}, env).out, "identity_ready=true registered=false legal_accepted=true\n");
}

}  // namespace
}  // namespace lumanor::e2e
