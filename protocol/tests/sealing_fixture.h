#pragma once
// Two ends of one session with their derived keys, for the sealing tests.

#include <gtest/gtest.h>

#include <utility>

#include "lumanor/protocol/session_keys.h"

namespace lumanor::protocol::testing {

inline const Uuid kSessionId = *parse_uuid("7d444840-9dc0-11d1-b245-5ffdce74fad2");
inline const Uuid kOtherSessionId = *parse_uuid("00000000-0000-4000-8000-000000000001");

struct SessionPair {
  SessionKeys agent;
  SessionKeys controller;
};

inline SessionPair derive_pair() {
  X25519Secret agent = new_x25519_secret();
  X25519Secret controller = new_x25519_secret();
  const auto agent_public = x25519_public_key(agent);
  const auto controller_public = x25519_public_key(controller);
  auto agent_keys = derive_session_keys(std::move(agent), controller_public, kSessionId);
  auto controller_keys = derive_session_keys(std::move(controller), agent_public, kSessionId);
  EXPECT_TRUE(agent_keys && controller_keys);
  return {std::move(*agent_keys), std::move(*controller_keys)};
}

}  // namespace lumanor::protocol::testing
