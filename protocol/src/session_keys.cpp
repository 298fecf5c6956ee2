#include "lumanor/protocol/session_keys.h"

#include <limits>
#include <string_view>

#include "lumanor/protocol/hkdf_sha256.h"
#include "lumanor/protocol/random.h"
#include "text_bytes.h"

namespace lumanor::protocol {
namespace {

constexpr std::string_view kFrameLabel = "lumanor/frame/v1";
constexpr std::string_view kInputLabel = "lumanor/input/v1";

std::array<std::uint8_t, 4> new_nonce_prefix() {
  std::array<std::uint8_t, 4> prefix{};
  fill_random(prefix.data(), prefix.size());
  return prefix;
}

}  // namespace

X25519Secret::X25519Secret(X25519Secret&& other) noexcept : scalar_(other.scalar_) {
  secure_wipe(other.scalar_.data(), other.scalar_.size());
}

X25519Secret& X25519Secret::operator=(X25519Secret&& other) noexcept {
  if (this != &other) {
    scalar_ = other.scalar_;
    secure_wipe(other.scalar_.data(), other.scalar_.size());
  }
  return *this;
}

ChannelKey::ChannelKey(ChannelKey&& other) noexcept
    : key(other.key),
      session_id(other.session_id),
      next_sequence(other.next_sequence),
      nonce_prefix(other.nonce_prefix) {
  secure_wipe(other.key.data(), other.key.size());
  other.next_sequence = std::numeric_limits<std::uint64_t>::max();
}

ChannelKey& ChannelKey::operator=(ChannelKey&& other) noexcept {
  if (this != &other) {
    key = other.key;
    session_id = other.session_id;
    next_sequence = other.next_sequence;
    nonce_prefix = other.nonce_prefix;
    secure_wipe(other.key.data(), other.key.size());
    other.next_sequence = std::numeric_limits<std::uint64_t>::max();
  }
  return *this;
}

X25519Secret new_x25519_secret() {
  X25519Scalar scalar;
  fill_random(scalar.data(), scalar.size());
  return X25519Secret(scalar);
}

X25519PublicKey x25519_public_key(const X25519Secret& secret) { return x25519_base(secret.scalar()); }

std::expected<SessionKeys, ProtocolError> derive_session_keys(X25519Secret own_secret,
                                                              const X25519PublicKey& peer_public_key,
                                                              const Uuid& session_id) {
  // Every secret below lives in a wiping container, so each return path wipes them all,
  // the consumed own secret included.
  const X25519Secret consumed = std::move(own_secret);
  const auto failed = std::unexpected(ProtocolError(ProtocolErrorKind::KeyDerivation));
  const auto shared = x25519(consumed.scalar(), peer_public_key);
  if (!shared) return failed;
  const auto prk = hkdf_sha256_extract(session_id.bytes, std::span(shared->data(), shared->size()));
  if (!prk) return failed;
  AeadKey frame_key;
  AeadKey input_key;
  if (!hkdf_sha256_expand(*prk, text_bytes(kFrameLabel), std::span(frame_key.data(), frame_key.size())) ||
      !hkdf_sha256_expand(*prk, text_bytes(kInputLabel), std::span(input_key.data(), input_key.size()))) {
    return failed;
  }
  ChannelKey frame(frame_key, session_id, new_nonce_prefix());
  ChannelKey input(input_key, session_id, new_nonce_prefix());
  return SessionKeys{std::nullopt, std::move(input), std::move(frame)};
}

std::expected<ChannelKey, ProtocolError> derive_frame_keys(X25519Secret own_secret,
                                                           const X25519PublicKey& peer_public_key,
                                                           const Uuid& session_id) {
  auto keys = derive_session_keys(std::move(own_secret), peer_public_key, session_id);
  if (!keys) return std::unexpected(keys.error());
  return std::move(keys->frame);
}

}  // namespace lumanor::protocol
