#include "lumanor/protocol/device_key.h"

#include <openssl/evp.h>

#include <memory>

#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/random.h"

namespace lumanor::protocol {
namespace {

// OpenSSL wipes the key material (seed and expanded secret) when the key is freed.
using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PkeyPtr private_key(const DeviceSecret& secret) {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), secret.size()), &EVP_PKEY_free);
  if (!key) fatal("signature operation failed");
  return key;
}

}  // namespace

SigningKey signing_key_from_secret(const DeviceSecret& secret) {
  const auto key = private_key(secret);
  std::array<std::uint8_t, 32> public_key{};
  std::size_t length = public_key.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &length) != 1 || length != 32) {
    fatal("signature operation failed");
  }
  return SigningKey(secret, public_key);
}

SigningKey generate_signing_key() {
  DeviceSecret secret;
  fill_random(secret.data(), secret.size());
  return signing_key_from_secret(secret);
}

std::string sign_base64url(const SigningKey& key, std::span<const std::uint8_t> message) {
  const auto pkey = private_key(key.secret());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::array<std::uint8_t, 64> signature{};
  std::size_t length = signature.size();
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
      length != signature.size()) {
    fatal("signature operation failed");
  }
  return base64url_encode(signature);
}

std::string sign_base64url(const SigningKey& key, std::string_view message) {
  return sign_base64url(key, std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

std::string public_key_base64url(const SigningKey& key) { return base64url_encode(key.public_key()); }

}  // namespace lumanor::protocol
