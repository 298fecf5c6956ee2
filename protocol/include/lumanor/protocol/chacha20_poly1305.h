#pragma once
// ChaCha20-Poly1305 (RFC 8439) over one message, fed in pieces so that large payloads can be
// encrypted or decrypted straight into their final buffer. One object per message; the key
// schedule it holds is wiped when it is dropped. Not shared between threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "lumanor/protocol/secret.h"

struct evp_cipher_ctx_st;

namespace lumanor::protocol {

inline constexpr std::size_t kAeadTagSize = 16;
using AeadKey = SecretArray<32>;
using AeadNonce = std::array<std::uint8_t, 12>;
using AeadTag = std::array<std::uint8_t, kAeadTagSize>;

class ChaCha20Poly1305 {
 public:
  enum class Direction { Seal, Open };

  // Starts a message with its associated data; `failed()` tells whether the cipher refused.
  ChaCha20Poly1305(Direction direction, const AeadKey& key, const AeadNonce& nonce,
                   std::span<const std::uint8_t> associated_data);
  ~ChaCha20Poly1305();
  ChaCha20Poly1305(const ChaCha20Poly1305&) = delete;
  ChaCha20Poly1305& operator=(const ChaCha20Poly1305&) = delete;

  bool failed() const { return failed_; }

  // Encrypts or decrypts the next piece into `out`, which holds input.size() bytes and may be
  // the input itself.
  bool update(std::span<const std::uint8_t> input, std::uint8_t* out);

  // Seal: ends the message and gives its tag.
  bool finish_seal(AeadTag& tag);
  // Open: ends the message; false when the tag does not authenticate it. Until this returns
  // true the decrypted bytes must not be used.
  bool finish_open(const AeadTag& tag);

 private:
  struct CtxFree {
    void operator()(evp_cipher_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_cipher_ctx_st, CtxFree> ctx_;
  bool failed_ = false;
};

// One-shot seal of `plaintext` into `out` (plaintext.size() + 16 bytes: ciphertext, then tag).
bool chacha20_poly1305_seal(const AeadKey& key, const AeadNonce& nonce, std::span<const std::uint8_t> associated_data,
                            std::span<const std::uint8_t> plaintext, std::uint8_t* out);

// One-shot open of `sealed` (ciphertext, then tag) into `out` (sealed.size() - 16 bytes, which
// may be sealed.data() itself). False for a short or unauthentic message.
bool chacha20_poly1305_open(const AeadKey& key, const AeadNonce& nonce, std::span<const std::uint8_t> associated_data,
                            std::span<const std::uint8_t> sealed, std::uint8_t* out);

}  // namespace lumanor::protocol
