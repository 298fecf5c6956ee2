#include "lumanor/protocol/input_sealing.h"

#include <gtest/gtest.h>

#include <limits>

#include "lumanor/protocol/base64url.h"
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

}  // namespace
}  // namespace lumanor::protocol
