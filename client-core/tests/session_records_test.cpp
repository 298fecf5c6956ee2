/*
 * Tests the readers and writer for session records: the reply to a session request, the accepted
 * reply with its TURN credential, the list of pending sessions, a TURN credential taken from
 * parsed JSON, and the connectivity report. The accepted reply is read from text and is strict:
 * duplicates, wrong types and trailing text are refused with messages that usually carry a
 * position. The other readers take already parsed values. Cases pair an input with the value or
 * error text expected.
 */
#include "lumanor/client_core/plane/records/session_records.h"

#include <gtest/gtest.h>

#include "lumanor/protocol/canonical_json.h"
#include "record_test_support.h"

namespace lumanor::client_core {
namespace {

using testing::failure_of;

// A TURN credential with all five members, spliced by text into accepted replies.
const std::string TURN = R"({"username":"u","credential":"c","realm":"r","urls":["turn:t:3478"],"expires_at":"e"})";

// Builds an accepted reply lacking only what the caller adds; `members` must begin with a comma,
// and an empty one leaves expires_in_seconds out.
std::string accepted(std::string_view members) {
  return R"({"session_id":"s","state":"accepted","ticket":"t","turn":)" + TURN + std::string(members) + "}";
}

// The five members a pending session needs; update() then adds or overwrites members from `extra`.
nlohmann::json pending(nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json session = {{"session_id", "s"},
                            {"controller_device_id", "c"},
                            {"controller_display_name", "Op"},
                            {"requested_at", "r"},
                            {"expires_at", "e"}};
  session.update(extra);
  return session;
}

// The request reply is lenient: session_id must be a string, but an expiry that is missing,
// negative or given as text is simply absent rather than an error.
TEST(SessionRequested, TakesTheIdAsTextAndAnExpiryOnlyAsAnUnsignedInteger) {
  const struct {
    const char* reply;
    std::string outcome;  // the id and the expiry, or the error
  } cases[] = {
      {R"({"session_id":"s","expires_in_seconds":60,"state":"pending"})", "s 60"},
      {R"({"session_id":"s"})", "s none"},
      {R"({"session_id":"s","expires_in_seconds":-1})", "s none"},
      {R"({"session_id":"s","expires_in_seconds":"60"})", "s none"},
      {R"({"session_id":5})", "missing session id"},
      {R"({"id":"s"})", "missing session id"},
      {R"(["s"])", "missing session id"},
      {"null", "missing session id"},
  };
  // outcome stays empty when the lambda throws, so the check then compares the error text instead;
  // a reply read without error never yields an empty outcome, since the id is followed by a space.
  for (const auto& c : cases) {
    std::string outcome;
    const auto error = failure_of([&] {
      const auto requested = session_requested_from_json(nlohmann::json::parse(c.reply));
      const auto expires = requested.expires_in_seconds;
      outcome = requested.session_id + " " + (expires ? std::to_string(*expires) : "none");
    });
    EXPECT_EQ(outcome.empty() ? error : outcome, c.outcome) << c.reply;
  }
}

TEST(SessionAccepted, ReadsTheReplyWithItsDefaultsAndInputGrant) {
  // Unknown members such as "priority" are skipped and an expiry of 0 is kept. granted_permissions
  // defaults to screen_view alone, which does not allow input.
  const auto plain = session_accepted_from_json(accepted(R"(,"expires_in_seconds":0,"priority":{"x":[1]})"));
  EXPECT_EQ(plain.ticket, "t");
  EXPECT_EQ(plain.turn.urls, std::vector<std::string>{"turn:t:3478"});
  EXPECT_EQ(plain.expires_in_seconds, 0u);
  EXPECT_EQ(plain.granted_permissions, std::vector<std::string>{"screen_view"});
  EXPECT_FALSE(plain.allows_input());

  // The largest u64, 18446744073709551615, is taken as an expiry without loss, and granting
  // remote_input turns on allows_input.
  const auto with_input = session_accepted_from_json(
      accepted(R"(,"expires_in_seconds":18446744073709551615,"granted_permissions":["screen_view","remote_input"])"));
  EXPECT_TRUE(with_input.allows_input());
  EXPECT_EQ(with_input.expires_in_seconds, 18446744073709551615u);

  // The reply may also be an array of seven members read by position, the fourth being the TURN
  // credential in object form.
  const auto array_form =
      session_accepted_from_json(R"(["s","accepted","t",)" + TURN + R"(,["screen_view"],["remote_input"],5])");
  EXPECT_TRUE(array_form.allows_input());
  EXPECT_EQ(array_form.expires_in_seconds, 5u);
}

// Messages are compared by prefix because most end with a line and column that depend on the
// input's length. A duplicate key in the reply or in its TURN object is an error here, unlike with
// a value parsed beforehand.
TEST(SessionAccepted, RefusesRepliesThatDoNotFit) {
  const std::pair<std::string, std::string_view> cases[] = {
      {accepted(R"(,"expires_in_seconds":-1)"), "invalid value: integer `-1`, expected u64 at line 1 column "},
      {accepted(R"(,"expires_in_seconds":1.5)"), "invalid type: floating point `1.5`, expected u64 at line 1 column "},
      {accepted(R"(,"expires_in_seconds":1,"ticket":"again")"), "duplicate field `ticket` at line 1 column "},
      {accepted(""), "missing field `expires_in_seconds` at line 1 column "},
      {R"({"session_id":"s","state":"a","turn":)" + TURN + R"(,"expires_in_seconds":1})",
       "missing field `ticket` at line 1 column "},
      {accepted(R"(,"expires_in_seconds":1,"granted_permissions":null)"), "invalid type: null, expected a sequence"},
      {R"({"session_id":"s","state":"a","ticket":"t","expires_in_seconds":1,"turn":{"username":"u","credential":"c","realm":null,"urls":[],"expires_at":"e"}})",
       "invalid type: null, expected a string"},
      {R"({"session_id":"s","state":"a","ticket":"t","expires_in_seconds":1,"turn":{"username":"u","username":"v","credential":"c","realm":"r","urls":[],"expires_at":"e"}})",
       "duplicate field `username`"},
      {R"(["s","accepted","t"])", "invalid length 3, expected struct SessionAccepted with 7 elements"},
      {R"(["s","accepted","t",["u","c","r",[]],1])",
       "invalid length 4, expected struct TurnCredential with 5 elements"},
      {accepted(R"(,"expires_in_seconds":1} x)"), "trailing characters"},
      {"42", "invalid type: integer `42`, expected struct SessionAccepted"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_TRUE(failure_of([&] { session_accepted_from_json(text); }).starts_with(message)) << text;
  }
}

TEST(PendingSessions, ReadsTheListWithDefaultsAndSkipsUnknownMembers) {
  // An empty array gives an empty list.
  EXPECT_TRUE(pending_sessions_from_json(nlohmann::json::array()).empty());
  // A pending session may be an object, where requested_permissions defaults to screen_view, or an
  // array of five members by position. Unknown members like "priority" are skipped.
  const auto sessions =
      pending_sessions_from_json({pending({{"priority", 3}}), pending({{"requested_permissions", {"remote_input"}}}),
                                  nlohmann::json::array({"s2", "c", "Op", "r", "e"})});
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].requested_permissions, std::vector<std::string>{"screen_view"});
  EXPECT_FALSE(sessions[0].requests_input());
  EXPECT_TRUE(sessions[1].requests_input());
  EXPECT_EQ(sessions[2].session_id, "s2");
  EXPECT_FALSE(sessions[2].requests_input());
}

TEST(PendingSessions, RefusesAListThatDoesNotFit) {
  auto without_name = pending();
  without_name.erase("controller_display_name");
  // Read from parsed values, these errors carry no position and are compared whole. A seven-member
  // array is refused as too long. One bad entry makes the whole call fail, even after a good one.
  const std::pair<nlohmann::json, std::string_view> cases[] = {
      {nullptr, "invalid type: null, expected a sequence"},
      {nlohmann::json::object(), "invalid type: map, expected a sequence"},
      {nlohmann::json::array({pending(), without_name}), "missing field `controller_display_name`"},
      {nlohmann::json::array({"s"}), "invalid type: string \"s\", expected struct PendingSession"},
      {nlohmann::json::array({pending({{"requested_at", nullptr}})}), "invalid type: null, expected a string"},
      {nlohmann::json::array({nlohmann::json::array({"s", "c", "Op", "r", "e", nlohmann::json::array(), 1})}),
       "invalid length 7, expected fewer elements in array"},
  };
  for (const auto& [sessions, message] : cases) {
    EXPECT_EQ(failure_of([&] { pending_sessions_from_json(sessions); }), message) << sessions;
  }
}

TEST(TurnCredential, ReadsAParsedValueWhoseRepeatedKeysKeptTheLast) {
  // Parsing already kept only the last "username", so the reader sees "b"; the unknown "extra"
  // member holding null is ignored.
  const auto turn = turn_credential_from_json(nlohmann::json::parse(R"({"username":"a","username":"b","credential":"c",
      "realm":"r","urls":["stun:s","turn:t"],"expires_at":"e","extra":null})"));
  EXPECT_EQ(turn.username, "b");
  EXPECT_EQ(turn.urls, (std::vector<std::string>{"stun:s", "turn:t"}));
  // An object with only a username fails, and the error names credential as a missing required
  // member.
  EXPECT_EQ(failure_of([] { turn_credential_from_json({{"username", "u"}}); }), "missing field `credential`");
}

TEST(ConnectivityReport, WritesAllSixKeysInAscendingOrder) {
  // Empty optionals are written as null, so all six keys appear even for a relay route;
  // canonical_json and dump give the same ascending key order.
  const ConnectivityReport relay{"encrypted_websocket_relay", "relay", {}, {}, {}, {}};
  EXPECT_EQ(
      protocol::canonical_json(connectivity_report_to_json(relay)).value(),
      R"({"local_candidate_type":null,"protocol":null,"remote_candidate_type":null,"route":"relay","rtt_ms":null,"transport":"encrypted_websocket_relay"})");
  const ConnectivityReport webrtc{"webrtc", "direct", "host", "srflx", "udp", 600000};
  EXPECT_EQ(
      connectivity_report_to_json(webrtc).dump(),
      R"({"local_candidate_type":"host","protocol":"udp","remote_candidate_type":"srflx","route":"direct","rtt_ms":600000,"transport":"webrtc"})");
}

}  // namespace
}  // namespace lumanor::client_core
