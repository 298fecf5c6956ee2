#include "lumanor/protocol/device_key.h"

#include <gtest/gtest.h>

#include <set>

#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/request_values.h"

namespace lumanor::protocol {
namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

DeviceSecret secret_from_hex(std::string_view hex) {
  DeviceSecret secret;
  const auto bytes = from_hex(hex);
  std::copy(bytes.begin(), bytes.end(), secret.data());
  return secret;
}

// RFC 8032, section 7.1, TEST 1 to TEST 3.
TEST(DeviceKey, MatchesRfc8032Vectors) {
  struct Vector {
    std::string_view secret, public_key, message, signature;
  };
  const Vector vectors[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2"
       "4655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302ae"
       "eb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28"
       "dc027beceea1ec40a"},
  };
  for (const auto& v : vectors) {
    const auto key = signing_key_from_secret(secret_from_hex(v.secret));
    EXPECT_EQ(public_key_base64url(key), base64url_encode(from_hex(v.public_key)));
    EXPECT_EQ(sign_base64url(key, std::span<const std::uint8_t>(from_hex(v.message))),
              base64url_encode(from_hex(v.signature)));
  }
}

TEST(DeviceKey, GeneratedKeysAreFreshAndReproducibleFromTheirSecret) {
  const auto first = generate_signing_key();
  const auto second = generate_signing_key();
  EXPECT_NE(first.secret(), second.secret());
  const auto again = signing_key_from_secret(first.secret());
  EXPECT_EQ(again.public_key(), first.public_key());
  EXPECT_EQ(sign_base64url(again, "text"), sign_base64url(first, "text"));
  EXPECT_EQ(sign_base64url(first, "text").size(), 86u);
  EXPECT_EQ(public_key_base64url(first).size(), 43u);
}

TEST(RequestValues, NoncesAreFreshUrlSafeAndTwentyTwoCharacters) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const auto nonce = new_request_nonce();
    EXPECT_EQ(nonce.size(), 22u);
    EXPECT_TRUE(base64url_decode(nonce).has_value());
    seen.insert(nonce);
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_GT(unix_timestamp(), 1'700'000'000u);
}

}  // namespace
}  // namespace lumanor::protocol
