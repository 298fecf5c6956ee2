#include "lumanor/protocol/chacha20_poly1305.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

namespace lumanor::protocol {
namespace {

// Fetched once: an implicit fetch on every message would cost more than sealing a small one.
const EVP_CIPHER* cipher() {
  static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  return fetched;
}

constexpr std::size_t kMaxPiece = INT_MAX / 2;

}  // namespace

void ChaCha20Poly1305::CtxFree::operator()(evp_cipher_ctx_st* ctx) const { EVP_CIPHER_CTX_free(ctx); }

ChaCha20Poly1305::ChaCha20Poly1305(Direction direction, const AeadKey& key, const AeadNonce& nonce,
                                   std::span<const std::uint8_t> associated_data)
    : ctx_(EVP_CIPHER_CTX_new()) {
  const int encrypt = direction == Direction::Seal ? 1 : 0;
  failed_ = !ctx_ || cipher() == nullptr ||
            EVP_CipherInit_ex2(ctx_.get(), cipher(), key.data(), nonce.data(), encrypt, nullptr) != 1;
  while (!failed_ && !associated_data.empty()) {
    const std::size_t piece = std::min(associated_data.size(), kMaxPiece);
    int written = 0;
    failed_ = EVP_CipherUpdate(ctx_.get(), nullptr, &written, associated_data.data(), static_cast<int>(piece)) != 1;
    associated_data = associated_data.subspan(piece);
  }
}

ChaCha20Poly1305::~ChaCha20Poly1305() = default;

bool ChaCha20Poly1305::update(std::span<const std::uint8_t> input, std::uint8_t* out) {
  while (!failed_ && !input.empty()) {
    const std::size_t piece = std::min(input.size(), kMaxPiece);
    int written = 0;
    failed_ = EVP_CipherUpdate(ctx_.get(), out, &written, input.data(), static_cast<int>(piece)) != 1 ||
              written != static_cast<int>(piece);
    input = input.subspan(piece);
    out += piece;
  }
  return !failed_;
}

bool ChaCha20Poly1305::finish_seal(AeadTag& tag) {
  int written = 0;
  failed_ = failed_ || EVP_CipherFinal_ex(ctx_.get(), nullptr, &written) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag.size()), tag.data()) != 1;
  return !failed_;
}

bool ChaCha20Poly1305::finish_open(const AeadTag& tag) {
  int written = 0;
  AeadTag expected = tag;
  failed_ =
      failed_ ||
      EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(expected.size()), expected.data()) != 1 ||
      EVP_CipherFinal_ex(ctx_.get(), nullptr, &written) != 1;
  return !failed_;
}

bool chacha20_poly1305_seal(const AeadKey& key, const AeadNonce& nonce, std::span<const std::uint8_t> associated_data,
                            std::span<const std::uint8_t> plaintext, std::uint8_t* out) {
  ChaCha20Poly1305 aead(ChaCha20Poly1305::Direction::Seal, key, nonce, associated_data);
  AeadTag tag{};
  if (!aead.update(plaintext, out) || !aead.finish_seal(tag)) return false;
  std::copy(tag.begin(), tag.end(), out + plaintext.size());
  return true;
}

bool chacha20_poly1305_open(const AeadKey& key, const AeadNonce& nonce, std::span<const std::uint8_t> associated_data,
                            std::span<const std::uint8_t> sealed, std::uint8_t* out) {
  if (sealed.size() < kAeadTagSize) return false;
  const std::size_t size = sealed.size() - kAeadTagSize;
  AeadTag tag{};
  std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(size), sealed.end(), tag.begin());
  ChaCha20Poly1305 aead(ChaCha20Poly1305::Direction::Open, key, nonce, associated_data);
  return aead.update(sealed.first(size), out) && aead.finish_open(tag);
}

}  // namespace lumanor::protocol
