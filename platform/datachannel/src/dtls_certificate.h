// A fresh self-signed ECDSA P-256 certificate for one peer connection, and the SHA-256
// fingerprint texts ("AB:CD:...") that SDP carries for it.
//
// Ownership: owns its key and certificate (freed, key material wiped by OpenSSL, on destruction).
// Threads: immutable after construction; any thread.
#pragma once

#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace lumanor::datachannel {

class DtlsCertificate {
 public:
  // Throws Error when OpenSSL cannot make the key or certificate.
  DtlsCertificate();

  EVP_PKEY* key() const { return key_.get(); }
  X509* certificate() const { return certificate_.get(); }
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* key) const;
  };
  struct CertificateFree {
    void operator()(X509* certificate) const;
  };
  std::unique_ptr<EVP_PKEY, KeyFree> key_;
  std::unique_ptr<X509, CertificateFree> certificate_;
  std::string fingerprint_;
};

// The upper-case, colon-separated SHA-256 fingerprint of a certificate; empty on failure.
std::string sha256_fingerprint(X509* certificate);

}  // namespace lumanor::datachannel
