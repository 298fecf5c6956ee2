#include "sealed_payload.h"

#include <algorithm>
#include <array>
#include <limits>

#include "lumanor/protocol/base64url.h"
#include "text_bytes.h"

namespace lumanor::protocol {
namespace {

// Sealing runs in pieces that stay in the cache between encryption and encoding. A multiple
// of 3 bytes, so the pieces' texts simply follow each other, and of the cipher's 64-byte
// block, so the cipher never has to carry a partial block from one piece to the next.
constexpr std::size_t kPiece = 192 * 128;

}  // namespace

std::optional<std::uint64_t> take_sequence(ChannelKey& key) {
  if (key.next_sequence == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return key.next_sequence++;
}

AeadNonce sealing_nonce(const ChannelKey& key, std::uint64_t sequence) {
  AeadNonce nonce{};
  std::copy(key.nonce_prefix.begin(), key.nonce_prefix.end(), nonce.begin());
  for (std::size_t i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(sequence >> (56 - 8 * i));
  return nonce;
}

std::expected<AeadNonce, ProtocolError> received_nonce(std::string_view text, std::uint64_t sequence) {
  const auto decoded = base64url_decode(text);
  if (!decoded) return std::unexpected(ProtocolError::invalid_base64(decoded.error()));
  const auto mismatch = std::unexpected(ProtocolError(ProtocolErrorKind::NonceMismatch));
  AeadNonce nonce{};
  if (decoded->size() != nonce.size()) return mismatch;
  std::copy(decoded->begin(), decoded->end(), nonce.begin());
  for (std::size_t i = 0; i < 8; ++i) {
    if (nonce[4 + i] != static_cast<std::uint8_t>(sequence >> (56 - 8 * i))) return mismatch;
  }
  return nonce;
}

std::expected<std::string, ProtocolError> seal_to_text(const AeadKey& key, const AeadNonce& nonce,
                                                       std::string_view associated_data,
                                                       std::span<const std::uint8_t> plaintext) {
  ChaCha20Poly1305 aead(ChaCha20Poly1305::Direction::Seal, key, nonce, text_bytes(associated_data));
  std::string text;
  // The text is written once, in place: each piece is encrypted into a small buffer and
  // encoded from there; the last piece carries the tag.
  // The size is taken from here, not from the callback's argument: libstdc++ 12 passes the
  // capacity there.
  const std::size_t size = base64url_encoded_size(plaintext.size() + kAeadTagSize);
  text.resize_and_overwrite(size, [&](char* out, std::size_t) {
                              std::array<std::uint8_t, kPiece + kAeadTagSize> piece;
                              while (plaintext.size() > kPiece) {
                                if (!aead.update(plaintext.first(kPiece), piece.data())) return std::size_t{0};
                                base64url_encode_to(std::span(piece.data(), kPiece), out);
                                out += base64url_encoded_size(kPiece);
                                plaintext = plaintext.subspan(kPiece);
                              }
                              AeadTag tag{};
                              if (!aead.update(plaintext, piece.data()) || !aead.finish_seal(tag)) {
                                return std::size_t{0};
                              }
                              std::copy(tag.begin(), tag.end(), piece.begin() + plaintext.size());
                              base64url_encode_to(std::span(piece.data(), plaintext.size() + tag.size()), out);
                              return size;
                            });
  if (aead.failed()) return std::unexpected(ProtocolError(ProtocolErrorKind::Encryption));
  return text;
}

std::expected<std::vector<std::uint8_t>, ProtocolError> open_from_text(const AeadKey& key,
                                                                       const AeadNonce& nonce,
                                                                       std::string_view associated_data,
                                                                       std::string_view text) {
  std::vector<std::uint8_t> bytes(base64url_decoded_size(text.size()));
  if (auto decoded = base64url_decode_to(text, bytes.data()); !decoded) {
    return std::unexpected(ProtocolError::invalid_base64(decoded.error()));
  }
  const auto refused = std::unexpected(ProtocolError(ProtocolErrorKind::Authentication));
  if (bytes.size() < kAeadTagSize) return refused;
  // Decrypted in place; the plaintext ends where the tag begins.
  if (!chacha20_poly1305_open(key, nonce, text_bytes(associated_data), bytes, bytes.data())) return refused;
  bytes.resize(bytes.size() - kAeadTagSize);
  return bytes;
}

}  // namespace lumanor::protocol
