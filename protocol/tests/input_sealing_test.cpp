#include "lumanor/protocol/input_sealing.h"

#include <gtest/gtest.h>

#include <limits>

#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/json/read_json.h"
#include "lumanor/protocol/wire_record_readers.h"
#include "sealing_fixture.h"
#include "test_bytes.h"

namespace lumanor::protocol {
namespace {

using testing::derive_pair;
using E = InputEvent;

const InputEvent kEnter{E::Key{13, true}};

TEST(InputSealing, SealsWithTheWireLayout) {
  auto [agent, controller] = derive_pair();
  for (std::uint64_t expected = 0; expected < 3; ++expected) {
    const auto sealed = seal_input(controller, kEnter);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->header, (InputHeader{testing::kSessionId, expected, "key"}));
    EXPECT_EQ(input_associated_data(sealed->header),
              "lumanor/input/v1|7d444840-9dc0-11d1-b245-5ffdce74fad2|" + std::to_string(expected) + "|key");
    const auto nonce = base64url_decode(sealed->nonce).value();
    ASSERT_EQ(nonce.size(), 12u);
    EXPECT_TRUE(std::equal(controller.input.nonce_prefix.begin(), controller.input.nonce_prefix.end(), nonce.begin()));
    EXPECT_EQ(nonce[11], expected);
    // The plaintext is the event's compact text, sealed under exactly that nonce and text.
    AeadNonce raw_nonce{};
    std::copy(nonce.begin(), nonce.end(), raw_nonce.begin());
    auto bytes = base64url_decode(sealed->ciphertext).value();
    const auto aad = input_associated_data(sealed->header);
    ASSERT_TRUE(chacha20_poly1305_open(agent.input.key, raw_nonce, testing::bytes_of(aad), bytes, bytes.data()));
    bytes.resize(bytes.size() - kAeadTagSize);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), R"({"kind":"key","virtual_key":13,"pressed":true})");
  }
}

TEST(InputSealing, RefusalsBeforeTheSequenceIsTakenChangeNothing) {
  auto [agent, controller] = derive_pair();
  EXPECT_EQ(seal_input(controller, E{E::Text{std::string(65, 'x')}}).error().kind(), ProtocolErrorKind::InvalidInput);
  EXPECT_EQ(seal_input(controller, E{E::SelectMonitor{32}}).error().kind(), ProtocolErrorKind::InvalidInput);
  EXPECT_EQ(seal_input(controller, kEnter)->header.sequence, 0u);

  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  controller.input.next_sequence = kMax;
  EXPECT_EQ(seal_input(controller, kEnter).error().kind(), ProtocolErrorKind::Encryption);
  EXPECT_EQ(controller.input.next_sequence, kMax);
  controller.input.next_sequence = kMax - 1;
  EXPECT_EQ(seal_input(controller, kEnter)->header.sequence, kMax - 1);
  EXPECT_EQ(seal_input(controller, kEnter).error().kind(), ProtocolErrorKind::Encryption);

  // A text that cannot be written passes validation, so its sequence is spent.
  controller.input.next_sequence = 7;
  EXPECT_EQ(seal_input(controller, E{E::Text{"\xff"}}).error().kind(), ProtocolErrorKind::InvalidInput);
  EXPECT_EQ(controller.input.next_sequence, 8u);
}

EncryptedInput sealed_at(SessionKeys& controller, std::uint64_t sequence, const InputEvent& event = kEnter) {
  controller.input.next_sequence = sequence;
  return seal_input(controller, event).value();
}

// What only a holder of the input key can make: any text under any header.
EncryptedInput seal_text(const SessionKeys& controller, std::uint64_t sequence, std::string kind,
                         std::string_view text) {
  EncryptedInput input{{testing::kSessionId, sequence, std::move(kind)}, "", ""};
  AeadNonce nonce{};
  std::copy(controller.input.nonce_prefix.begin(), controller.input.nonce_prefix.end(), nonce.begin());
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(sequence >> (56 - 8 * i));
  std::vector<std::uint8_t> sealed(text.size() + kAeadTagSize);
  const auto aad = input_associated_data(input.header);
  EXPECT_TRUE(chacha20_poly1305_seal(controller.input.key, nonce, testing::bytes_of(aad), testing::bytes_of(text),
                                     sealed.data()));
  input.nonce = base64url_encode(nonce);
  input.ciphertext = base64url_encode(sealed);
  return input;
}

ProtocolErrorKind open_error(SessionKeys& agent, const EncryptedInput& input) {
  const auto opened = open_input(agent, input);
  EXPECT_FALSE(opened.has_value());
  return opened ? ProtocolErrorKind::InvalidJson : opened.error().kind();
}

TEST(InputOpening, AcceptsEventsInOrderAtThePeer) {
  auto [agent, controller] = derive_pair();
  const InputEvent events[] = {E{E::PointerMove{100, 200}}, E{E::Text{"h\u00e9llo"}}, E{E::SelectMonitor{1}}};
  for (std::uint64_t i = 0; i < 3; ++i) {
    const auto sealed = seal_input(controller, events[i]).value();
    EXPECT_EQ(open_input(agent, sealed).value(), events[i]);
    EXPECT_EQ(agent.last_input_sequence, i);
  }
}

TEST(InputOpening, RefusesReplayedAndReorderedSequences) {
  auto [agent, controller] = derive_pair();
  const auto s4 = sealed_at(controller, 4);
  const auto s5 = sealed_at(controller, 5);
  const auto s7 = sealed_at(controller, 7);
  const auto s10 = sealed_at(controller, 10);
  EXPECT_TRUE(open_input(agent, s10).has_value());  // the first event may carry any sequence
  for (const auto* replayed : {&s10, &s7, &s5, &s4}) {
    EXPECT_EQ(open_error(agent, *replayed), ProtocolErrorKind::InputReplay);
  }
  EXPECT_EQ(agent.last_input_sequence, 10u);

  auto [agent2, controller2] = derive_pair();
  const auto t4 = sealed_at(controller2, 4);
  const auto t5 = sealed_at(controller2, 5);
  const auto t7 = sealed_at(controller2, 7);
  EXPECT_TRUE(open_input(agent2, t5).has_value());
  EXPECT_EQ(open_error(agent2, t5), ProtocolErrorKind::InputReplay);
  EXPECT_EQ(open_error(agent2, t4), ProtocolErrorKind::InputReplay);
  EXPECT_TRUE(open_input(agent2, t7).has_value());  // gaps are fine
  EXPECT_EQ(agent2.last_input_sequence, 7u);
}

TEST(InputOpening, RefusedMessagesNeverMoveTheGuard) {
  auto [agent, controller] = derive_pair();
  EXPECT_TRUE(open_input(agent, sealed_at(controller, 0)).has_value());
  const auto genuine = sealed_at(controller, 1);

  auto changed_tag = genuine;
  // Flipped in the bytes, not the text: a changed last character can break base64url instead.
  auto tag_bytes = base64url_decode(changed_tag.ciphertext).value();
  tag_bytes.back() ^= 1;
  changed_tag.ciphertext = base64url_encode(tag_bytes);
  auto forged_high = genuine;
  forged_high.header.sequence = 1000;
  forged_high.nonce = seal_text(controller, 1000, "key", "{}").nonce;
  auto changed_kind = genuine;
  changed_kind.header.kind = "text";
  auto other_session = genuine;
  other_session.header.session_id = testing::kOtherSessionId;
  auto bad_nonce = genuine;
  bad_nonce.nonce = "AAAAAAAAAAAAAAA=";
  auto bad_ciphertext = genuine;
  bad_ciphertext.ciphertext[0] = '/';
  auto wrong_nonce_sequence = genuine;
  wrong_nonce_sequence.nonce = sealed_at(controller, 2).nonce;

  const std::pair<const EncryptedInput*, ProtocolErrorKind> cases[] = {
      {&changed_tag, ProtocolErrorKind::Authentication},
      {&forged_high, ProtocolErrorKind::Authentication},
      {&changed_kind, ProtocolErrorKind::Authentication},
      {&other_session, ProtocolErrorKind::Authentication},
      {&bad_nonce, ProtocolErrorKind::InvalidBase64},
      {&bad_ciphertext, ProtocolErrorKind::InvalidBase64},
      {&wrong_nonce_sequence, ProtocolErrorKind::NonceMismatch},
  };
  for (const auto& [input, error] : cases) {
    EXPECT_EQ(open_error(agent, *input), error) << input_associated_data(input->header);
    EXPECT_EQ(agent.last_input_sequence, 0u);
  }
  EXPECT_EQ(open_input(agent, genuine).value(), kEnter);
  EXPECT_EQ(agent.last_input_sequence, 1u);
}

TEST(InputOpening, OrderOfChecksDecidesTheError) {
  auto [agent, controller] = derive_pair();
  EXPECT_TRUE(open_input(agent, sealed_at(controller, 5)).has_value());
  // A replay is refused before its nonce is even decoded...
  auto replay = sealed_at(controller, 5);
  replay.nonce = "not base64!";
  EXPECT_EQ(open_error(agent, replay), ProtocolErrorKind::InputReplay);
  // ...and another session's message before the replay check.
  replay.header.session_id = testing::kOtherSessionId;
  EXPECT_EQ(open_error(agent, replay), ProtocolErrorKind::Authentication);
}

TEST(InputOpening, AuthenticTextsThatAreNoValidEventOfTheirKindAreRefused) {
  auto [agent, controller] = derive_pair();
  const std::tuple<std::string, std::string_view, ProtocolErrorKind> cases[] = {
      {"key", "not json", ProtocolErrorKind::InvalidInput},
      {"teleport", R"({"kind":"teleport"})", ProtocolErrorKind::InvalidInput},
      {"select_monitor", R"({"kind":"select_monitor","index":40})", ProtocolErrorKind::InvalidInput},
      {"text", R"({"kind":"text","text":""})", ProtocolErrorKind::InvalidInput},
      {"key", R"({"kind":"text","text":"a"})", ProtocolErrorKind::Authentication},
  };
  for (const auto& [kind, text, error] : cases) {
    EXPECT_EQ(open_error(agent, seal_text(controller, 3, kind, text)), error) << text;
    EXPECT_FALSE(agent.last_input_sequence.has_value());
  }
  EXPECT_TRUE(open_input(agent, seal_text(controller, 3, "text", R"({"text":"a","kind":"text"})")).has_value());
}

// Sealed by an independent ChaCha20-Poly1305 implementation from the wire layout alone:
// key bytes 1..32, nonce prefix 0, sequence 4.
TEST(InputOpening, OpensAnEventSealedElsewhereFromTheLayout) {
  AeadKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 1);
  SessionKeys keys{std::nullopt, ChannelKey(key, testing::kSessionId, {}), ChannelKey(key, testing::kSessionId, {})};
  const auto input = read_json_text(
      encrypted_input_reader(),
      R"({"ciphertext":"M8uaR7aBk3Edhn-RGE6uIaB2cclaTc6AKJam5lKiTgsA8IfdSLgEAG3hh9AR-ft2IRNmbxONJOBgncOTshA",)"
      R"("header":{"kind":"key","sequence":4,"session_id":"7d444840-9dc0-11d1-b245-5ffdce74fad2"},)"
      R"("nonce":"AAAAAAAAAAAAAAAE"})");
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(open_input(keys, *input).value(), kEnter);
  EXPECT_EQ(keys.last_input_sequence, 4u);
}

}  // namespace
}  // namespace lumanor::protocol
