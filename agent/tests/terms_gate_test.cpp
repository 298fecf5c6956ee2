/*
 * Parameterized tests check that ensure_terms_accepted asks the scripted dialog only when the
 * stored legal version is not exactly the current one, and that the answer decides both the
 * in-memory record and the identity file. Each case writes an identity with a chosen stored
 * version into a fresh temporary directory and snapshots its bytes. It then runs the gate with
 * queued yes/no answers. A refusal surfaces as an Error with a fixed message and no causes, while
 * acceptance stores CURRENT_LEGAL_VERSION in the record and on disk.
 */
#include "consent/terms_gate.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>

#include "lumanor/client_core/identity/identity_store.h"
#include "lumanor/protocol/error.h"
#include "scripted_dialog.h"

namespace lumanor::agent {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes so before/after comparisons catch any rewrite, not just
// changed fields.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// asks is whether one dialog is expected, and accepted is the expected outcome; answers holds the
// replies the dialog hands out in order.
struct GateCase {
  const char* name;
  std::optional<std::string> stored_version;
  std::deque<bool> answers;
  bool asks;
  bool accepted;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const GateCase& c, std::ostream* out) { *out << c.name; }

class TermsGate : public ::testing::TestWithParam<GateCase> {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable and not a
    // string literal.
    char pattern[] = "/tmp/lumanor-gate-XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_P(TermsGate, AnswerDecidesRecordAndFile) {
  const auto& c = GetParam();
  const auto path = root_ / "device.identity";
  // The stored version is overwritten and saved before the gate runs, so each case starts from
  // exactly its own state.
  auto record = client_core::load_or_create_identity(path);
  record.accepted_legal_version = c.stored_version;
  client_core::save_identity(path, record);
  const auto before = slurp(path);

  ScriptedDialog dialog(c.answers);
  std::optional<std::string> refusal;
  try {
    ensure_terms_accepted(path, record, dialog);
  } catch (const Error& error) {
    refusal = error.message();
    EXPECT_TRUE(error.causes().empty());
  }

  // ASSERT stops the test here, so dialog.asked[0] below is never read from an empty list.
  ASSERT_EQ(dialog.asked.size(), c.asks ? 1U : 0U);
  if (c.asks) {
    EXPECT_EQ(dialog.asked[0].title, "lumanor B2B pilot terms");
    EXPECT_EQ(dialog.asked[0].icon, platform::YesNoIcon::information);
  }
  if (c.accepted) {
    EXPECT_FALSE(refusal);
    EXPECT_EQ(record.accepted_legal_version, client_core::CURRENT_LEGAL_VERSION);
    EXPECT_EQ(client_core::load_identity(path).accepted_legal_version, client_core::CURRENT_LEGAL_VERSION);
  } else {
    EXPECT_EQ(refusal, "current lumanor B2B pilot terms were not accepted");
    // A refusal must leave the record's version untouched, including an absent one.
    EXPECT_EQ(record.accepted_legal_version, c.stored_version);
  }
  // Whatever the answer, an unchanged decision never rewrites the file.
  if (!c.asks || !c.accepted) {
    EXPECT_EQ(slurp(path), before);
  }
}

// The first case passes only if its stored string equals CURRENT_LEGAL_VERSION; the last shows
// that the match is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Answers, TermsGate,
    ::testing::Values(GateCase{"CurrentVersionAsksNothing", "2026-08-25-input-pilot", {}, false, true},
                      GateCase{"NeverAcceptedYes", std::nullopt, {true}, true, true},
                      GateCase{"NeverAcceptedNo", std::nullopt, {false}, true, false},
                      GateCase{"OlderVersionYesReplacesIt", "2025-01-01-pilot", {true}, true, true},
                      GateCase{"OlderVersionNo", "2025-01-01-pilot", {false}, true, false},
                      GateCase{"VersionThatOnlyDiffersInCaseAsks", "2026-08-25-INPUT-PILOT", {false}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumanor::agent
