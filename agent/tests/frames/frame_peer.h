#pragma once
// The controller's end of a frame, for the agent's frame tests: a session's two key sets, and
// the reading, opening and decoding of a relay frame message back into its picture.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "lumanor/client_core/session/remote_frame.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/frame_sealing.h"
#include "lumanor/protocol/session_keys.h"
#include "lumanor/protocol/wire_record_readers.h"

namespace lumanor::agent::testing {

struct FrameKeys {
  protocol::ChannelKey agent;       // seals
  protocol::ChannelKey controller;  // opens
};

inline FrameKeys frame_keys() {
  const protocol::Uuid session = *protocol::parse_uuid("5a1e0000-0000-4000-8000-00000000f4a3");
  protocol::X25519Secret agent = protocol::new_x25519_secret();
  protocol::X25519Secret controller = protocol::new_x25519_secret();
  const auto agent_public = protocol::x25519_public_key(agent);
  const auto controller_public = protocol::x25519_public_key(controller);
  auto agent_keys = protocol::derive_session_keys(std::move(agent), controller_public, session);
  auto controller_keys = protocol::derive_frame_keys(std::move(controller), agent_public, session);
  EXPECT_TRUE(agent_keys && controller_keys);
  return {std::move(agent_keys->frame), std::move(*controller_keys)};
}

struct ReceivedFrame {
  protocol::FrameHeader header;
  std::vector<std::uint8_t> rgba;
};

// Throws (or fails the test) when the message does not open and decode.
inline ReceivedFrame receive_frame(const nlohmann::json& message, const protocol::ChannelKey& key) {
  auto frame = protocol::encrypted_frame_from_json(client_core::frame_envelope(message));
  EXPECT_TRUE(frame.has_value());
  auto bytes = protocol::open_frame(key, *frame);
  EXPECT_TRUE(bytes.has_value());
  return {frame->header, client_core::decode_remote_frame(frame->header, *bytes)};
}

}  // namespace lumanor::agent::testing
