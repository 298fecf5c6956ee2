// Known-answer vectors of the published standards, checked through our wrappers.
#include <gtest/gtest.h>

#include "lumanor/protocol/chacha20_poly1305.h"
#include "lumanor/protocol/hkdf_sha256.h"
#include "lumanor/protocol/x25519.h"
#include "test_bytes.h"

namespace lumanor::protocol {
namespace {

using testing::array_from_hex;
using testing::bytes_of;
using testing::from_hex;
using testing::secret_from_hex;

// RFC 7748, section 5.2 (the second u has its top bit set, which X25519 must ignore).
TEST(X25519, MatchesRfc7748ScalarMultiplicationVectors) {
  struct Vector {
    std::string_view scalar, u, result;
  };
  const Vector vectors[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (const auto& v : vectors) {
    const auto result = x25519(secret_from_hex<32>(v.scalar), array_from_hex<32>(v.u));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(bytes_of(*result), from_hex(v.result));
  }
}

// RFC 7748, section 6.1.
TEST(X25519, MatchesRfc7748DiffieHellmanExample) {
  const auto alice = secret_from_hex<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const auto bob = secret_from_hex<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const auto alice_public = x25519_base(alice);
  const auto bob_public = x25519_base(bob);
  EXPECT_EQ(alice_public, array_from_hex<32>("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  EXPECT_EQ(bob_public, array_from_hex<32>("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
  const auto shared = from_hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(bytes_of(*x25519(alice, bob_public)), shared);
  EXPECT_EQ(bytes_of(*x25519(bob, alice_public)), shared);
}

TEST(X25519, RefusesLowOrderPointsThatForceAZeroResult) {
  const auto scalar = secret_from_hex<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  X25519PublicKey zero{};
  X25519PublicKey one{};
  one[0] = 1;
  EXPECT_FALSE(x25519(scalar, zero).has_value());
  EXPECT_FALSE(x25519(scalar, one).has_value());
}

// RFC 5869, appendix A, test cases 1 and 3 (SHA-256; case 3 with empty salt and info).
TEST(HkdfSha256, MatchesRfc5869Vectors) {
  struct Vector {
    std::string_view ikm, salt, info, prk, okm;
  };
  const Vector vectors[] = {
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9",
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
       "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& v : vectors) {
    const auto prk = hkdf_sha256_extract(from_hex(v.salt), from_hex(v.ikm));
    ASSERT_TRUE(prk.has_value());
    EXPECT_EQ(bytes_of(*prk), from_hex(v.prk));
    std::vector<std::uint8_t> okm(42);
    ASSERT_TRUE(hkdf_sha256_expand(*prk, from_hex(v.info), okm));
    EXPECT_EQ(okm, from_hex(v.okm));
  }
}

// RFC 8439, section 2.8.2.
struct AeadVector {
  AeadKey key = secret_from_hex<32>("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  AeadNonce nonce = array_from_hex<12>("070000004041424344454647");
  std::vector<std::uint8_t> aad = from_hex("50515253c0c1c2c3c4c5c6c7");
  std::vector<std::uint8_t> plaintext = bytes_of(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
      "sunscreen would be it.");
  std::vector<std::uint8_t> sealed = from_hex(
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
      "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
      "3ff4def08e4b7a9de576d26586cec64b6116"
      "1ae10b594f09e26a7e902ecbd0600691");
};

TEST(ChaCha20Poly1305, SealsAndOpensTheRfc8439Vector) {
  const AeadVector v;
  std::vector<std::uint8_t> sealed(v.plaintext.size() + kAeadTagSize);
  ASSERT_TRUE(chacha20_poly1305_seal(v.key, v.nonce, v.aad, v.plaintext, sealed.data()));
  EXPECT_EQ(sealed, v.sealed);

  // Opened in place, as the protocol does.
  ASSERT_TRUE(chacha20_poly1305_open(v.key, v.nonce, v.aad, sealed, sealed.data()));
  sealed.resize(v.plaintext.size());
  EXPECT_EQ(sealed, v.plaintext);
}

TEST(ChaCha20Poly1305, PiecewiseSealingEqualsOneShot) {
  const AeadVector v;
  ChaCha20Poly1305 aead(ChaCha20Poly1305::Direction::Seal, v.key, v.nonce, v.aad);
  std::vector<std::uint8_t> sealed(v.plaintext.size() + kAeadTagSize);
  const auto plaintext = std::span<const std::uint8_t>(v.plaintext);
  ASSERT_TRUE(aead.update(plaintext.first(7), sealed.data()));
  ASSERT_TRUE(aead.update(plaintext.subspan(7), sealed.data() + 7));
  AeadTag tag{};
  ASSERT_TRUE(aead.finish_seal(tag));
  std::copy(tag.begin(), tag.end(), sealed.end() - kAeadTagSize);
  EXPECT_EQ(sealed, v.sealed);
}

TEST(ChaCha20Poly1305, RefusesAnyChangedByteAndShortInput) {
  const AeadVector v;
  std::vector<std::uint8_t> out(v.sealed.size());
  for (std::size_t i = 0; i < v.sealed.size(); ++i) {
    auto changed = v.sealed;
    changed[i] ^= 0x01;
    EXPECT_FALSE(chacha20_poly1305_open(v.key, v.nonce, v.aad, changed, out.data())) << i;
  }
  auto aad = v.aad;
  aad[0] ^= 0x80;
  EXPECT_FALSE(chacha20_poly1305_open(v.key, v.nonce, aad, v.sealed, out.data()));
  EXPECT_FALSE(chacha20_poly1305_open(v.key, v.nonce, v.aad, std::span(v.sealed).first(15), out.data()));
}

}  // namespace
}  // namespace lumanor::protocol
