#include "sealed_payload.h"

#include <algorithm>
#include <array>
#include <limits>

#include "lumanor/protocol/base64url.h"
#include "text_bytes.h"

namespace lumanor::protocol {
namespace {

// Sealing and opening run in pieces that stay in the cache between the cipher and the text. A
// multiple of 3 bytes, so the pieces' texts simply follow each other, and of the cipher's
// 64-byte block, so the cipher never has to carry a partial block from one piece to the next.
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

std::expected<void, ProtocolError> open_from_text(const AeadKey& key, const AeadNonce& nonce,
                                                  std::string_view associated_data, std::string_view text,
                                                  std::vector<std::uint8_t>& plaintext) {
  // As sealing, in reverse: each piece of text is decoded into a small buffer that stays in the
  // cache and decrypted from there into its place; the last 16 bytes are the tag. A text that is
  // no base64url reports that, wherever it breaks, before anything about authentication.
  const std::size_t sealed_size = base64url_decoded_size(text.size());
  const std::size_t ciphertext_size = sealed_size < kAeadTagSize ? 0 : sealed_size - kAeadTagSize;
  // Only what the buffer grows by is cleared: frame after frame of about the same size costs
  // nothing here.
  plaintext.resize(ciphertext_size);
  ChaCha20Poly1305 aead(ChaCha20Poly1305::Direction::Open, key, nonce, text_bytes(associated_data));
  bool decrypted = !aead.failed();
  AeadTag tag{};
  std::array<std::uint8_t, kPiece> piece;
  constexpr std::size_t kTextPiece = base64url_encoded_size(kPiece);
  for (std::size_t begin = 0; begin < text.size(); begin += kTextPiece) {
    const std::size_t end = std::min(begin + kTextPiece, text.size());
    if (auto decoded = base64url_decode_piece(text, begin, end, piece.data()); !decoded) {
      plaintext.clear();
      return std::unexpected(ProtocolError::invalid_base64(decoded.error()));
    }
    // The piece holds sealed bytes [first, first + count): ciphertext, then perhaps tag.
    const std::size_t first = begin / 4 * 3;
    const std::size_t count = base64url_decoded_size(end - begin);
    const std::size_t ciphertext_end = std::clamp(ciphertext_size, first, first + count);
    const auto ciphertext = std::span(piece.data(), ciphertext_end - first);
    if (!ciphertext.empty()) decrypted = decrypted && aead.update(ciphertext, plaintext.data() + first);
    std::copy(piece.begin() + ciphertext.size(), piece.begin() + count,
              tag.begin() + (ciphertext_end - ciphertext_size));
  }
  if (sealed_size < kAeadTagSize || !decrypted || !aead.finish_open(tag)) {
    plaintext.clear();
    return std::unexpected(ProtocolError(ProtocolErrorKind::Authentication));
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, ProtocolError> open_from_text(const AeadKey& key, const AeadNonce& nonce,
                                                                       std::string_view associated_data,
                                                                       std::string_view text) {
  std::vector<std::uint8_t> plaintext;
  if (auto opened = open_from_text(key, nonce, associated_data, text, plaintext); !opened) {
    return std::unexpected(opened.error());
  }
  return plaintext;
}

}  // namespace lumanor::protocol
