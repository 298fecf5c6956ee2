#pragma once
// The steps that frame and input sealing share: sequence and nonce handling, and sealing into
// or opening from the base64url text of ciphertext and tag.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumanor/protocol/protocol_error.h"
#include "lumanor/protocol/session_keys.h"

namespace lumanor::protocol {

// Takes the key's next sequence and advances it at once; empty, with nothing changed, when
// the sequence space is used up (the largest value is never sealed).
std::optional<std::uint64_t> take_sequence(ChannelKey& key);

// The sender's nonce prefix followed by the sequence, big-endian.
AeadNonce sealing_nonce(const ChannelKey& key, std::uint64_t sequence);

// Decodes a received nonce and checks that its last 8 bytes are `sequence` (the prefix is the
// sender's own and is not checked). InvalidBase64 or NonceMismatch.
std::expected<AeadNonce, ProtocolError> received_nonce(std::string_view text, std::uint64_t sequence);

// The base64url text of the sealed plaintext with its tag; Encryption on a cipher failure.
std::expected<std::string, ProtocolError> seal_to_text(const AeadKey& key, const AeadNonce& nonce,
                                                       std::string_view associated_data,
                                                       std::span<const std::uint8_t> plaintext);

// Decodes and opens the base64url text of a sealed payload. InvalidBase64 or Authentication.
std::expected<std::vector<std::uint8_t>, ProtocolError> open_from_text(const AeadKey& key, const AeadNonce& nonce,
                                                                       std::string_view associated_data,
                                                                       std::string_view text);

// The same into `plaintext`, whose storage is reused; it holds the opened bytes on success and
// nothing on failure.
std::expected<void, ProtocolError> open_from_text(const AeadKey& key, const AeadNonce& nonce,
                                                  std::string_view associated_data, std::string_view text,
                                                  std::vector<std::uint8_t>& plaintext);

}  // namespace lumanor::protocol
