#pragma once
// Checks an Ed25519 signature the way the control plane does, for tests of signed texts.

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "lumanor/protocol/base64url.h"

namespace lumanor::client_core::testing {

inline bool signature_verifies(std::string_view public_key_base64url, std::string_view signature_base64url,
                               std::string_view text) {
  const auto public_key = protocol::base64url_decode(public_key_base64url);
  const auto signature = protocol::base64url_decode(signature_base64url);
  if (!public_key || !signature) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key->data(), public_key->size());
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool verified = key != nullptr && context != nullptr &&
                        EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                        EVP_DigestVerify(context, signature->data(), signature->size(),
                                         reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return verified;
}

}  // namespace lumanor::client_core::testing
