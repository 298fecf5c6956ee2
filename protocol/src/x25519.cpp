#include "lumanor/protocol/x25519.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "lumanor/protocol/random.h"

namespace lumanor::protocol {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// OpenSSL keeps its own copy of the private key and wipes it when the key is freed.
Pkey private_key(const X25519Scalar& scalar) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar.data(), scalar.size()));
  if (!key) fatal("X25519 key could not be built");
  return key;
}

}  // namespace

X25519PublicKey x25519_base(const X25519Scalar& scalar) {
  const auto key = private_key(scalar);
  X25519PublicKey public_key{};
  std::size_t size = public_key.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &size) != 1 || size != public_key.size()) {
    fatal("X25519 public key could not be computed");
  }
  return public_key;
}

std::optional<SecretArray<32>> x25519(const X25519Scalar& scalar, const X25519PublicKey& u) {
  const auto own = private_key(scalar);
  const Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u.data(), u.size()));
  if (!peer) return std::nullopt;
  const PkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
    return std::nullopt;
  }
  SecretArray<32> shared;
  std::size_t size = shared.size();
  // OpenSSL itself refuses an all-zero result; the check below keeps that rule ours.
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &size) != 1 || size != shared.size()) return std::nullopt;
  std::uint8_t any = 0;
  for (std::size_t i = 0; i < shared.size(); ++i) any |= shared[i];
  if (any == 0) return std::nullopt;
  return shared;
}

}  // namespace lumanor::protocol
