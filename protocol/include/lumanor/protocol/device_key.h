#pragma once
// The device identity key: pure Ed25519 (RFC 8032) made from a 32-byte secret seed.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "lumanor/protocol/secret.h"

namespace lumanor::protocol {

using DeviceSecret = SecretArray<32>;

// Holds the secret with the public key derived from it; the secret is wiped when dropped.
class SigningKey {
 public:
  const DeviceSecret& secret() const { return secret_; }
  const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }

 private:
  friend SigningKey signing_key_from_secret(const DeviceSecret& secret);
  SigningKey(const DeviceSecret& secret, const std::array<std::uint8_t, 32>& public_key)
      : secret_(secret), public_key_(public_key) {}
  DeviceSecret secret_;
  std::array<std::uint8_t, 32> public_key_;
};

SigningKey generate_signing_key();
SigningKey signing_key_from_secret(const DeviceSecret& secret);

// The 64-byte signature of the message, in base64url (86 characters).
std::string sign_base64url(const SigningKey& key, std::span<const std::uint8_t> message);
std::string sign_base64url(const SigningKey& key, std::string_view message);

// The 32-byte public key in base64url (43 characters).
std::string public_key_base64url(const SigningKey& key);

}  // namespace lumanor::protocol
