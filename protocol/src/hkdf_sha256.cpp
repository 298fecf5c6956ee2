#include "lumanor/protocol/hkdf_sha256.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace lumanor::protocol {
namespace {

struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

// Runs OpenSSL's HKDF in one mode; the context wipes its copies of the key material when freed.
bool run_hkdf(const char* mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt,
              std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) return false;
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf));
  EVP_KDF_free(kdf);
  if (!ctx) return false;
  // OSSL_PARAM wants non-const pointers but only reads through them. Empty salt or info is
  // left out: OpenSSL refuses empty octet strings, and leaving them out means the same.
  const auto octets = [](const char* name, std::span<const std::uint8_t> bytes) {
    return OSSL_PARAM_construct_octet_string(name, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
  };
  OSSL_PARAM params[6];
  std::size_t count = 0;
  params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0);
  params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MODE, const_cast<char*>(mode), 0);
  params[count++] = octets(OSSL_KDF_PARAM_KEY, key);
  if (!salt.empty()) params[count++] = octets(OSSL_KDF_PARAM_SALT, salt);
  if (!info.empty()) params[count++] = octets(OSSL_KDF_PARAM_INFO, info);
  params[count] = OSSL_PARAM_construct_end();
  return EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) == 1;
}

}  // namespace

std::optional<HkdfPrk> hkdf_sha256_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm) {
  HkdfPrk prk;
  if (!run_hkdf("EXTRACT_ONLY", ikm, salt, {}, std::span(prk.data(), prk.size()))) return std::nullopt;
  return prk;
}

bool hkdf_sha256_expand(const HkdfPrk& prk, std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  return run_hkdf("EXPAND_ONLY", std::span(prk.data(), prk.size()), {}, info, out);
}

}  // namespace lumanor::protocol
