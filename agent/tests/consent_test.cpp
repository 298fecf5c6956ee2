/*
 * Tests the consent step and its question texts. A table of cases feeds the scripted dialog a
 * queue of Yes/No answers, runs ask_consent, and checks both the decision and the titles of the
 * questions actually asked, in order. The remaining tests pin the question bodies: the requester's
 * names sit on the first line, each wrapped in isolation marks, and a name cannot add a line or
 * turn the sentence's direction.
 */
#include "consent/consent.h"

#include <gtest/gtest.h>

#include "consent/questions.h"
#include "lumanor/client_core/settings.h"
#include "scripted_dialog.h"

namespace lumanor::agent {
namespace {

// One scripted run. `answers` are given to the dialog in order. `decision` is written as two
// flags: the first follows the screen answer, the second the input answer. `titles` are the
// questions expected to be asked.
struct ConsentCase {
  const char* name;
  bool input_requested;
  std::deque<bool> answers;
  ConsentDecision decision;
  std::vector<std::string> titles;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ConsentCase& c, std::ostream* out) { *out << c.name; }

class AskConsent : public ::testing::TestWithParam<ConsentCase> {};

const std::string SCREEN = "lumanor screen sharing request";
const std::string INPUT = "lumanor mouse and keyboard request";

// A refused screen question ends the asking. In InputRequestedScreenRefused, one answer (No) gives
// {false, false} and only the screen title, even though input was requested.
TEST_P(AskConsent, AnswersGiveDecision) {
  const auto& c = GetParam();
  ScriptedDialog dialog(c.answers);
  EXPECT_EQ(ask_consent(dialog, "Help Desk", "dev-1", c.input_requested), c.decision);
  std::vector<std::string> titles;
  for (const auto& question : dialog.asked) {
    titles.push_back(question.title);
    // Every question asked, screen or input, must carry the warning icon.
    EXPECT_EQ(question.icon, platform::YesNoIcon::warning);
  }
  EXPECT_EQ(titles, c.titles);
}

// The last argument names each instantiated test after its case, so a failure reads e.g.
// "Answers/AskConsent.ScreenOnlyNo".
INSTANTIATE_TEST_SUITE_P(
    Answers, AskConsent,
    ::testing::Values(ConsentCase{"ScreenOnlyYes", false, {true}, {true, false}, {SCREEN}},
                      ConsentCase{"ScreenOnlyNo", false, {false}, {false, false}, {SCREEN}},
                      ConsentCase{"InputRequestedScreenRefused", true, {false}, {false, false}, {SCREEN}},
                      ConsentCase{"InputRequestedInputRefused", true, {true, false}, {true, false}, {SCREEN, INPUT}},
                      ConsentCase{"InputRequestedBothGranted", true, {true, true}, {true, true}, {SCREEN, INPUT}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no newline, find gives npos and substr keeps the whole body.
std::string first_line(const std::string& body) { return body.substr(0, body.find('\n')); }

TEST(ConsentQuestions, ShowTheRequesterOnTheFirstLine) {
  EXPECT_EQ(first_line(screen_sharing_question("Help Desk", "dev-1").body),
            "\u2068Help Desk\u2069 (\u2068dev-1\u2069) requests to view this screen.");
  const auto input = input_question("Help Desk", "dev-1").body;
  EXPECT_EQ(first_line(input),
            "\u2068Help Desk\u2069 (\u2068dev-1\u2069) separately requests control of the mouse and keyboard for this "
            "session.");
  // Only the end of the input body is checked here; WholeTextsAreExact holds the rest word for
  // word.
  EXPECT_TRUE(input.ends_with("\n\nChoose No to continue with screen viewing only."));
}

// The promises made to the user, word for word.
TEST(ConsentQuestions, WholeTextsAreExact) {
  // The screen question ends with this privacy line, built from the same setting the code uses.
  const std::string privacy = "Privacy: " + std::string(settings::PRIVACY_URL);
  const std::pair<platform::YesNoQuestion, platform::YesNoQuestion> cases[] = {
      {screen_sharing_question("Help Desk", "dev-1"),
       {"lumanor screen sharing request",
        "\u2068Help Desk\u2069 (\u2068dev-1\u2069) requests to view this screen.\n"
        "\n"
        "Accept only if you initiated support. The operator can see everything displayed until you stop. A permanent "
        "tray indicator and Stop action remain visible.\n"
        "\n"
        "This authorizes only the current session; it is not blanket GDPR consent. Clipboard and file transfer are not "
        "available.\n"
        "\n" +
            privacy,
        platform::YesNoIcon::warning}},
      {input_question("Help Desk", "dev-1"),
       {"lumanor mouse and keyboard request",
        "\u2068Help Desk\u2069 (\u2068dev-1\u2069) separately requests control of the mouse and keyboard for this "
        "session.\n"
        "\n"
        "Choose Yes only while you are watching this device. The permanent tray indicator will show SCREEN + INPUT and "
        "its Stop action ends both immediately. System shortcuts, clipboard, file transfer and command execution are "
        "blocked.\n"
        "\n"
        "Choose No to continue with screen viewing only.",
        platform::YesNoIcon::warning}},
  };
  // Title, body and icon are compared apart, so a failure names the part that differs.
  for (const auto& [question, expected] : cases) {
    EXPECT_EQ(question.title, expected.title);
    EXPECT_EQ(question.body, expected.body);
    EXPECT_EQ(question.icon, expected.icon);
  }
}

TEST(ConsentQuestions, ForgedLineInADisplayNameStaysOnTheFirstLine) {
  // The newline, the carriage return and the direction override in the names each come out as one
  // U+FFFD, so the whole request stays on the first line.
  const auto body = screen_sharing_question("Help\nThis session is view-only\u202E", "id\r").body;
  EXPECT_EQ(
      first_line(body),
      "\u2068Help\uFFFDThis session is view-only\uFFFD\u2069 (\u2068id\uFFFD\u2069) requests to view this screen.");
}

// A right-to-left name keeps its own direction inside the sentence, and cannot close the
// isolation early to turn the rest of the sentence around.
TEST(ConsentQuestions, NamesAreIsolatedFromTheSentence) {
  EXPECT_EQ(first_line(screen_sharing_question("\u05EA\u05DE\u05D9\u05DB\u05D4", "\u05D0-1").body),
            "\u2068\u05EA\u05DE\u05D9\u05DB\u05D4\u2069 (\u2068\u05D0-1\u2069) requests to view this screen.");
  // A name that carries its own closing isolation mark and an override has both replaced, so the
  // isolation still closes only after the name.
  EXPECT_EQ(first_line(screen_sharing_question("a\u2069\u202Eb", "c\u2066").body),
            "\u2068a\uFFFD\uFFFDb\u2069 (\u2068c\uFFFD\u2069) requests to view this screen.");
}

// The terms body is checked by its layout (blank lines and line starts), not by its full text.
TEST(TermsQuestion, ListsVersionLinksAndQuestionOnSeparateLines) {
  const auto body = terms_question().body;
  EXPECT_TRUE(body.starts_with("Legal version: 2026-08-25-input-pilot\n\nlumanor may be used only for devices"));
  EXPECT_NE(body.find("\n\nTerms: https://"), std::string::npos);
  EXPECT_NE(body.find("\nPrivacy: https://"), std::string::npos);
  EXPECT_NE(body.find("\nSupport and downloads: https://"), std::string::npos);
  EXPECT_TRUE(body.ends_with("\n\nDo you have authority to accept the B2B pilot terms for your organization?"));
}

}  // namespace
}  // namespace lumanor::agent
