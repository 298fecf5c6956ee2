#pragma once
// The "key" signal by which both ends of a session trade their X25519 public keys over the
// session socket, and the reading of the peer's key out of it. Pure; any thread.

#include <string_view>

#include <nlohmann/json.hpp>

#include "lumanor/protocol/session_keys.h"

namespace lumanor::client_core {

// {"type":"signal","seq":0,"payload":{"kind":"key","public_key":<base64url of the public key>}}.
nlohmann::json key_signal(const protocol::X25519Secret& own_secret);

// What a side calls the peer's key when it cannot use it; the operator's window names the
// peer "target", the programs' command lines say "peer".
struct PeerKeyTexts {
  std::string_view missing = "missing peer key";
  std::string_view wrong_size = "peer key must be 32 bytes";
};

// The peer's public key from its "key" signal. Throws Error `texts.missing` when
// payload.public_key is no text, the base64url decoder's error unchanged, and
// `texts.wrong_size` when it does not decode to exactly 32 bytes.
protocol::X25519PublicKey peer_public_key(const nlohmann::json& key_signal, const PeerKeyTexts& texts = {});

}  // namespace lumanor::client_core
