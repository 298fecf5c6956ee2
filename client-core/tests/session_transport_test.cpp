#include "lumanor/client_core/session/session_transport.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "run_coroutine.h"
#include "webrtc/connection_parts.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

struct ReasonCase {
  Error error;
  std::string_view reason;
};

TEST(FallbackReason, NegotiationErrorsMapToTheFourReasons) {
  const ReasonCase cases[] = {
      {Error("peer selected encrypted WebSocket fallback"), REASON_PEER_FALLBACK},
      {Error("peer stopped during WebRTC negotiation"), REASON_PEER_STOPPED},
      {Error("ICE gathering timed out"), REASON_TIMED_OUT},
      {Error("timed out waiting for the remote WebRTC data channel"), REASON_TIMED_OUT},
      {Error("timed out waiting for WebRTC data channel to open"), REASON_TIMED_OUT},
      {Error("could not create WebRTC peer connection", {"ICE gathering timed out"}), REASON_FAILED_LOCALLY},
      {Error("WebRTC data channel closed before opening"), REASON_FAILED_LOCALLY},
      {Error("invalid WebRTC session description"), REASON_FAILED_LOCALLY},
      {Error("session socket closed"), REASON_FAILED_LOCALLY},
      // The tests go in order and compare case-sensitively.
      {Error("stopped after the check timed out"), REASON_PEER_STOPPED},
      {Error("ICE Gathering Timed Out"), REASON_FAILED_LOCALLY},
      {Error(""), REASON_FAILED_LOCALLY},
  };
  for (const auto& each : cases) EXPECT_EQ(fallback_reason(each.error), each.reason) << each.error.message();
}

// A WebRtc whose queue the test fills in place of the channel's pump.
struct QueuedTransport {
  explicit QueuedTransport(asio::io_context& io)
      : texts(std::make_shared<TextInbox>(io.get_executor(), INCOMING_QUEUE_CAPACITY)),
        transport(WebRtcConnection(nullptr, IncomingQueue(texts))) {}
  std::shared_ptr<TextInbox> texts;
  WebRtc transport;
};

std::string failure_of_receive(asio::io_context& io, WebRtc& transport) {
  try {
    testing::run_coroutine(io, recv_json(transport));
  } catch (const Error& error) {
    return one_line(error);
  }
  return "received";
}

TEST(RecvJson, ReturnsQueuedValuesOfAnyKindThenTheEndForGood) {
  asio::io_context io;
  QueuedTransport queued(io);
  for (const char* text : {"null", "[1,2]", "{\"type\":\"stop\"}", "{\"a\":", "7"})
    ASSERT_TRUE(queued.texts->try_send(text));
  queued.texts->close();  // the pump ended with all five still queued

  EXPECT_EQ(testing::run_coroutine(io, recv_json(queued.transport)), json(nullptr));
  EXPECT_EQ(testing::run_coroutine(io, recv_json(queued.transport)), json::array({1, 2}));
  EXPECT_EQ(testing::run_coroutine(io, recv_json(queued.transport)), json({{"type", "stop"}}));
  EXPECT_TRUE(failure_of_receive(io, queued.transport).starts_with("invalid WebRTC data-channel JSON: "));
  EXPECT_EQ(testing::run_coroutine(io, recv_json(queued.transport)), json(7));
  EXPECT_EQ(failure_of_receive(io, queued.transport), "WebRTC data channel closed");
  EXPECT_EQ(failure_of_receive(io, queued.transport), "WebRTC data channel closed");
}

}  // namespace
}  // namespace lumanor::client_core
