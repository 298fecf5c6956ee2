#pragma once
// The keys of one session: each end makes a fresh X25519 secret, sends its public key to the
// peer and derives a frame key (agent to controller) and an input key (controller to agent).
// The session task owns the secret until derivation consumes it, then owns the SessionKeys
// for the rest of the session; sealing and input opening need them exclusively.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "lumanor/protocol/chacha20_poly1305.h"
#include "lumanor/protocol/protocol_error.h"
#include "lumanor/protocol/uuid.h"
#include "lumanor/protocol/x25519.h"

namespace lumanor::protocol {

// An ephemeral X25519 secret: 32 random bytes, wiped when dropped. Moving it leaves zeros
// behind, so the one live copy is the one derivation consumes.
class X25519Secret {
 public:
  X25519Secret(X25519Secret&& other) noexcept;
  X25519Secret& operator=(X25519Secret&& other) noexcept;
  X25519Secret(const X25519Secret&) = delete;
  X25519Secret& operator=(const X25519Secret&) = delete;
  ~X25519Secret() = default;

  // From given bytes, for known-answer tests; sessions use new_x25519_secret().
  explicit X25519Secret(const X25519Scalar& scalar) : scalar_(scalar) {}
  const X25519Scalar& scalar() const { return scalar_; }

 private:
  X25519Scalar scalar_;
};

// One direction of one session. Move-only: two copies sealing under one key would repeat
// nonces; for the same reason a moved-from key is wiped and its sequence space used up, so it
// refuses to seal. The key is wiped when dropped.
struct ChannelKey {
  AeadKey key;
  Uuid session_id;
  std::uint64_t next_sequence = 0;             // the sequence of the next message sealed
  std::array<std::uint8_t, 4> nonce_prefix{};  // random, first 4 bytes of every nonce sealed

  ChannelKey(const AeadKey& key, const Uuid& session_id, std::array<std::uint8_t, 4> nonce_prefix)
      : key(key), session_id(session_id), nonce_prefix(nonce_prefix) {}
  ChannelKey(ChannelKey&& other) noexcept;
  ChannelKey& operator=(ChannelKey&& other) noexcept;
  ChannelKey(const ChannelKey&) = delete;
  ChannelKey& operator=(const ChannelKey&) = delete;
};

struct SessionKeys {
  std::optional<std::uint64_t> last_input_sequence;  // the receiver's replay guard
  ChannelKey input;                                  // input events, controller to agent
  ChannelKey frame;                                  // frames, agent to controller
};

// 32 fresh random bytes.
X25519Secret new_x25519_secret();

X25519PublicKey x25519_public_key(const X25519Secret& secret);

// Consumes the own secret (wiped in every case). KeyDerivation when the shared secret is all
// zeros (a low-order peer key) or a primitive fails.
std::expected<SessionKeys, ProtocolError> derive_session_keys(X25519Secret own_secret,
                                                              const X25519PublicKey& peer_public_key,
                                                              const Uuid& session_id);

// The frame key alone, for an end that only views; the input key is wiped at once.
std::expected<ChannelKey, ProtocolError> derive_frame_keys(X25519Secret own_secret,
                                                           const X25519PublicKey& peer_public_key,
                                                           const Uuid& session_id);

}  // namespace lumanor::protocol
