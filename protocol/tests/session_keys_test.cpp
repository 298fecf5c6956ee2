#include "lumanor/protocol/session_keys.h"

#include <gtest/gtest.h>

#include <limits>

#include "test_bytes.h"

namespace lumanor::protocol {
namespace {

using testing::bytes_of;

const Uuid kSession = *parse_uuid("7d444840-9dc0-11d1-b245-5ffdce74fad2");
const Uuid kOtherSession = *parse_uuid("7d444840-9dc0-11d1-b245-5ffdce74fad3");

struct Peers {
  X25519Secret agent = new_x25519_secret();
  X25519Secret controller = new_x25519_secret();
  X25519PublicKey agent_public = x25519_public_key(agent);
  X25519PublicKey controller_public = x25519_public_key(controller);
};

TEST(SessionKeys, BothEndsDeriveEqualKeysWithFreshCounters) {
  Peers peers;
  const auto agent = derive_session_keys(std::move(peers.agent), peers.controller_public, kSession);
  const auto controller = derive_session_keys(std::move(peers.controller), peers.agent_public, kSession);
  ASSERT_TRUE(agent && controller);
  EXPECT_EQ(agent->frame.key, controller->frame.key);
  EXPECT_EQ(agent->input.key, controller->input.key);
  EXPECT_NE(agent->frame.key, agent->input.key);
  for (const auto* keys : {&*agent, &*controller}) {
    EXPECT_EQ(keys->frame.session_id, kSession);
    EXPECT_EQ(keys->input.session_id, kSession);
    EXPECT_EQ(keys->frame.next_sequence, 0u);
    EXPECT_EQ(keys->input.next_sequence, 0u);
    EXPECT_FALSE(keys->last_input_sequence.has_value());
  }
}

TEST(SessionKeys, DerivationIsDeterministicExceptForTheNoncePrefixes) {
  const X25519Scalar own(
      testing::array_from_hex<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  const X25519PublicKey peer =
      testing::array_from_hex<32>("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const auto first = derive_session_keys(X25519Secret(own), peer, kSession);
  const auto second = derive_session_keys(X25519Secret(own), peer, kSession);
  const auto other_session = derive_session_keys(X25519Secret(own), peer, kOtherSession);
  const auto frame_only = derive_frame_keys(X25519Secret(own), peer, kSession);
  ASSERT_TRUE(first && second && other_session && frame_only);
  EXPECT_EQ(first->frame.key, second->frame.key);
  EXPECT_EQ(first->input.key, second->input.key);
  EXPECT_EQ(frame_only->key, first->frame.key);
  EXPECT_NE(other_session->frame.key, first->frame.key);
  EXPECT_NE(other_session->input.key, first->input.key);
  // Four random prefixes of 4 bytes: equal ones would be a 1-in-2^32 accident, or a fault.
  EXPECT_NE(first->frame.nonce_prefix, second->frame.nonce_prefix);
  EXPECT_NE(first->frame.nonce_prefix, first->input.nonce_prefix);
}

// The derivation's output for the RFC 7748 example secret, computed independently
// (HKDF-SHA256 over the shared secret 4a5d9d5b..., salt = the session id bytes).
TEST(SessionKeys, UsesTheSessionIdAsSaltAndTheDirectionLabels) {
  const X25519Scalar own(
      testing::array_from_hex<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  const X25519PublicKey peer =
      testing::array_from_hex<32>("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const auto keys = derive_session_keys(X25519Secret(own), peer, kSession);
  ASSERT_TRUE(keys);
  EXPECT_EQ(bytes_of(keys->frame.key),
            testing::from_hex("33f48d529e0c3cc3e337c785017beaaffeacd7dad3b3dc59a748ff78e92b5501"));
  EXPECT_EQ(bytes_of(keys->input.key),
            testing::from_hex("571c7be042c28357e6096275955e54e12059a06514cbe1e4a3c91f4ca08707ad"));
}

TEST(SessionKeys, LowOrderPeerKeysAreRefused) {
  X25519PublicKey zero{};
  X25519PublicKey one{};
  one[0] = 1;
  for (const auto& peer : {zero, one}) {
    const auto keys = derive_session_keys(new_x25519_secret(), peer, kSession);
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error().kind(), ProtocolErrorKind::KeyDerivation);
    EXPECT_EQ(derive_frame_keys(new_x25519_secret(), peer, kSession).error().kind(), ProtocolErrorKind::KeyDerivation);
  }
}

TEST(SessionKeys, AMovedFromChannelKeyIsWipedAndCannotSealAgain) {
  auto keys = derive_session_keys(new_x25519_secret(), x25519_public_key(new_x25519_secret()), kSession);
  ASSERT_TRUE(keys);
  keys->frame.next_sequence = 5;
  const AeadKey original = keys->frame.key;
  const ChannelKey moved = std::move(keys->frame);
  EXPECT_EQ(moved.key, original);
  EXPECT_EQ(moved.next_sequence, 5u);
  EXPECT_EQ(keys->frame.key, AeadKey());  // NOLINT(bugprone-use-after-move): the point
  EXPECT_EQ(keys->frame.next_sequence, std::numeric_limits<std::uint64_t>::max());
}

TEST(SessionKeys, MovingASecretLeavesZerosBehind) {
  X25519Secret secret = new_x25519_secret();
  const X25519Scalar copy = secret.scalar();
  const X25519Secret moved = std::move(secret);
  EXPECT_EQ(moved.scalar(), copy);
  EXPECT_EQ(secret.scalar(), X25519Scalar());  // NOLINT(bugprone-use-after-move): the point
}

}  // namespace
}  // namespace lumanor::protocol
