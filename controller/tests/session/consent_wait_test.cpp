/*
 * Checks consent_wait_seconds against parsed replies from the control plane. Each case's JSON text
 * goes through parse_json_dom, and the count of the returned duration is compared with the
 * expected seconds. On a mismatch the reply text is printed.
 */
#include <gtest/gtest.h>

#include "lumanor/protocol/json/json_dom.h"
#include "session/consent_wait.h"

namespace lumanor::controller {
namespace {

// The expected seconds fit the expiry clamped to 1..300 plus five: 0 and 1 give 6, 60 gives 65,
// and 10000 or 2^64−1 give 305. A negative, a fraction, an exponent form (even 1e2), a string,
// null, 2^64, an absent key or a non-object reply all give 125.
TEST(ConsentWaitSeconds, ClampsTheRequestsExpiryAndFallsBackForAnythingButAnUnsignedInteger) {
  const struct {
    const char* reply;
    long seconds;
  } cases[] = {
      {R"({"session_id":"s"})", 125},
      {R"({"expires_in_seconds":-1})", 125},
      {R"({"expires_in_seconds":1.5})", 125},
      {R"({"expires_in_seconds":1e2})", 125},
      {R"({"expires_in_seconds":"60"})", 125},
      {R"({"expires_in_seconds":null})", 125},
      {R"({"expires_in_seconds":18446744073709551616})", 125},
      {R"([60])", 125},
      {R"({"expires_in_seconds":0})", 6},
      {R"({"expires_in_seconds":1})", 6},
      {R"({"expires_in_seconds":60})", 65},
      {R"({"expires_in_seconds":300})", 305},
      {R"({"expires_in_seconds":10000})", 305},
      {R"({"expires_in_seconds":18446744073709551615})", 305},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(consent_wait_seconds(protocol::parse_json_dom(c.reply).value()).count(), c.seconds) << c.reply;
  }
}

}  // namespace
}  // namespace lumanor::controller
