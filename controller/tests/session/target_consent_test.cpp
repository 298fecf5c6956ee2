// How long a session request waits for the target's consent, and what counts as an input grant.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "session/target_consent.h"

namespace lumanor::controller {
namespace {

using nlohmann::json;

// The wait is taken from a session request built by session_requested_from_json. The numbers match
// the other consent-wait test: 0 and 1 give 6, 60 gives 65, and 300, 1000 and 2^64−1 give 305. A
// negative, 2.5, 1e2, "60", null or a missing key fall back to 125.
TEST(ConsentWaitLength, ClampsTheRepliesExpiryAndFallsBackTo120Seconds) {
  struct Case {
    std::string reply;  // as the control plane's text
    long seconds;
  };
  const std::vector<Case> cases = {
      {R"({"expires_in_seconds":0})", 6},      {R"({"expires_in_seconds":1})", 6},
      {R"({"expires_in_seconds":60})", 65},    {R"({"expires_in_seconds":300})", 305},
      {R"({"expires_in_seconds":1000})", 305}, {R"({"expires_in_seconds":18446744073709551615})", 305},
      {R"({"expires_in_seconds":-1})", 125},   {R"({"expires_in_seconds":2.5})", 125},
      {R"({"expires_in_seconds":1e2})", 125},  {R"({"expires_in_seconds":"60"})", 125},
      {R"({"expires_in_seconds":null})", 125}, {R"({})", 125},
  };
  for (const auto& c : cases) {
    auto reply = json::parse(c.reply);
    // Each reply gets the same session_id, so the cases differ from one another only in their
    // expiry.
    reply["session_id"] = "s";
    EXPECT_EQ(consent_wait_length(client_core::session_requested_from_json(reply)).count(), c.seconds) << c.reply;
  }
}

// Only an element that is exactly the string remote_input grants. A change of case or a space
// before or after it does not count, nor does the text inside a nested array or as an object key.
// An absent or empty list grants nothing.
TEST(GrantsRemoteInput, OnlyTheExactTextInTheList) {
  struct Case {
    std::optional<std::string> list;  // JSON text of the list; none: absent
    bool granted;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false},
      {"[]", false},
      {R"(["screen_view"])", false},
      {R"(["screen_view","remote_input"])", true},
      {R"(["Remote_input","remote_input "," remote_input"])", false},
      {R"([["remote_input"],{"remote_input":true}])", false},
  };
  for (const auto& c : cases) {
    std::optional<json::array_t> list;
    // An absent list stays nullopt, while a given text is parsed and converted to a JSON array, so
    // the function sees both kinds of input.
    if (c.list) list = json::parse(*c.list).get<json::array_t>();
    EXPECT_EQ(grants_remote_input(list), c.granted) << c.list.value_or("absent");
  }
}

}  // namespace
}  // namespace lumanor::controller
