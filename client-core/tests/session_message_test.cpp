/*
 * Tests how session messages are built, read and addressed. It covers relay messages wrapping
 * encrypted input and frames, and signal and stop messages with their exact text. It also covers
 * the readers that take the encrypted envelope back out, the fallback-signal test, and the
 * WebSocket URL derived from an HTTP base. Expected text is compared whole, so key order and
 * number formatting are part of what is checked.
 */
#include "lumanor/client_core/sockets/session_message.h"

#include <gtest/gtest.h>

#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/uuid.h"
#include "record_test_support.h"

namespace lumanor::client_core {
namespace {

using nlohmann::json;
using testing::failure_of;

// A fixed encrypted input: a header of a session UUID, 7 and "key", then two base64 strings that
// the tests only compare.
protocol::EncryptedInput sample_input() {
  return {{*protocol::parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e"), 7, "key"}, "bm9uY2Vub25jZQ", "c2VhbGVk"};
}

protocol::EncryptedFrame sample_frame() {
  return {{*protocol::parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e"), 3, 480, 270, 0, 1, "jpeg", false},
          "bm9uY2Vub25jZQ",
          "ZnJhbWU"};
}

TEST(SessionMessage, RelayMessagesAreWrittenWithSortedKeys) {
  // Keys come out in ascending order at every level, so "payload" precedes "seq" and "type", and
  // inside the envelope "ciphertext" precedes "header".
  const json input = relay_input_message(7, sample_input());
  const std::string text = input.dump();
  EXPECT_TRUE(text.starts_with(R"({"payload":{"envelope":{"ciphertext":"c2VhbGVk","header":{)")) << text;
  EXPECT_TRUE(text.ends_with(R"("kind":"input"},"seq":7,"type":"relay"})")) << text;
  // input_envelope and frame_envelope give back exactly the JSON that the protocol's own writer
  // produces for the envelope that went in.
  EXPECT_EQ(input_envelope(input), protocol::encrypted_input_to_json(sample_input()));
  EXPECT_EQ(frame_envelope(relay_frame_message(3, sample_frame())), protocol::encrypted_frame_to_json(sample_frame()));
  // Extra members given to signal_message are merged into the payload beside "kind", and the whole
  // message keeps ascending key order.
  EXPECT_EQ(
      signal_message(2, "transport.fallback", {{"transport", "encrypted-websocket-relay"}, {"reason", "r"}}).dump(),
      R"({"payload":{"kind":"transport.fallback","reason":"r","transport":"encrypted-websocket-relay"},"seq":2,"type":"signal"})");
}

// The seqs lie above 2^53: written as doubles they would lose their last digits.
TEST(SessionMessage, ControlMessagesAreWrittenWithExactSeqsAndAscendingKeys) {
  // Every seq is expected digit for digit in the dumped text, and stop_message writes an empty
  // payload object rather than null or no member.
  const struct {
    json message;
    const char* text;
  } cases[] = {
      {keepalive_signal(9'000'000'000'000'001),
       R"({"payload":{"kind":"controller.keepalive"},"seq":9000000000000001,"type":"signal"})"},
      {fallback_signal(9'007'199'254'740'990, "why"),
       R"({"payload":{"kind":"transport.fallback","reason":"why","transport":"encrypted-websocket-relay"},)"
       R"("seq":9007199254740990,"type":"signal"})"},
      {stop_message(1041), R"({"payload":{},"seq":1041,"type":"stop"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message.dump(), c.text);
}

TEST(SessionMessage, EnvelopeReadersTellWhatIsMissing) {
  const json frame_without = json::parse(R"({"type":"relay","seq":3,"payload":{"kind":"frame"}})");
  // A frame message whose payload has no envelope reads as null, while the same gap in an input
  // message throws.
  EXPECT_TRUE(frame_envelope(frame_without).is_null());
  const json input_without = json::parse(R"({"type":"relay","seq":3,"payload":{"kind":"input"}})");
  EXPECT_EQ(failure_of([&] { input_envelope(input_without); }), "input message has no encrypted envelope");

  // Only an object of type "relay" whose payload is an object of kind "frame" is accepted. A
  // numeric type, an array payload, a signal, an input, a bare array and null all get the same
  // message.
  for (const char* other :
       {R"({"type":5,"payload":{"kind":"frame","envelope":{}}})", R"({"type":"relay","payload":[{"kind":"frame"}]})",
        R"({"type":"signal","payload":{"kind":"frame","envelope":{}}})",
        R"({"type":"relay","payload":{"kind":"input","envelope":{}}})", R"([1,2])", "null"}) {
    EXPECT_EQ(failure_of([&] { frame_envelope(json::parse(other)); }), "not a frame message") << other;
  }
  EXPECT_EQ(failure_of([&] { input_envelope(relay_frame_message(1, sample_frame())); }), "not an input message");
}

// is_fallback_signal needs only type "signal" and payload.kind "transport.fallback", so seq and
// reason are optional. Every other shape, even a bare string, gives false rather than throwing.
TEST(SessionMessage, FallbackSignalIsASignalOfThatKindOnly) {
  const struct {
    const char* text;
    bool fallback;
  } cases[] = {
      {R"({"type":"signal","seq":2,"payload":{"kind":"transport.fallback","reason":"x"}})", true},
      {R"({"payload":{"kind":"transport.fallback"},"type":"signal"})", true},
      {R"({"type":"relay","payload":{"kind":"transport.fallback"}})", false},
      {R"({"type":"signal"})", false},
      {R"({"type":"signal","payload":["transport.fallback"]})", false},
      {R"({"type":5,"payload":{"kind":"transport.fallback"}})", false},
      {R"({"type":"signal","payload":{"kind":5}})", false},
      {R"("signal")", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_fallback_signal(json::parse(c.text)), c.fallback) << c.text;
}

// https maps to wss and http to ws, and the base's port and path (/api) stay before the given
// path. An IPv6 literal keeps its brackets. The scheme test is case-sensitive, so "HTTPS" falls to
// ws.
TEST(SessionMessage, WebSocketUrlFollowsTheBaseScheme) {
  const struct {
    const char* base;
    const char* url;
  } cases[] = {
      {"https://plane.example.com", "wss://plane.example.com/v1/ws/session"},
      {"https://plane.example.com:8443/api", "wss://plane.example.com:8443/api/v1/ws/session"},
      {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/v1/ws/session"},
      {"http://[::1]:9", "ws://[::1]:9/v1/ws/session"},
      {"HTTPS://host", "ws://host/v1/ws/session"},
  };
  for (const auto& c : cases) EXPECT_EQ(websocket_url(c.base, "/v1/ws/session"), c.url) << c.base;
}

}  // namespace
}  // namespace lumanor::client_core
