#pragma once
// X25519 (RFC 7748) scalar multiplication: the primitive under the session key agreement.
// Scalars are clamped as the RFC says whenever they are used; the stored bytes stay as given.

#include <array>
#include <cstdint>
#include <optional>

#include "lumanor/protocol/secret.h"

namespace lumanor::protocol {

using X25519Scalar = SecretArray<32>;
using X25519PublicKey = std::array<std::uint8_t, 32>;

// X25519(scalar, 9): the public key of a secret scalar.
X25519PublicKey x25519_base(const X25519Scalar& scalar);

// X25519(scalar, u). Empty when the result is all zeros, which a low-order point `u` forces
// whatever the scalar is: such a value would be a key the peer chose, not a shared secret.
std::optional<SecretArray<32>> x25519(const X25519Scalar& scalar, const X25519PublicKey& u);

}  // namespace lumanor::protocol
