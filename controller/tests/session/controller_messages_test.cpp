#include <gtest/gtest.h>

#include "session/controller_messages.h"

namespace lumanor::controller {
namespace {

// The seqs lie above 2^53: written as doubles they would lose their last digits.
TEST(ControllerMessages, AreWrittenWithExactSeqsAndAscendingKeys) {
  const struct {
    nlohmann::json message;
    const char* text;
  } cases[] = {
      {keepalive_signal(FIRST_KEEPALIVE_SEQUENCE + 1),
       R"({"payload":{"kind":"controller.keepalive"},"seq":9000000000000001,"type":"signal"})"},
      {switch_fallback_signal("why"),
       R"({"payload":{"kind":"transport.fallback","reason":"why","transport":"encrypted-websocket-relay"},)"
       R"("seq":9007199254740990,"type":"signal"})"},
      {stop_message(1041), R"({"payload":{},"seq":1041,"type":"stop"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message.dump(), c.text);
}

}  // namespace
}  // namespace lumanor::controller
