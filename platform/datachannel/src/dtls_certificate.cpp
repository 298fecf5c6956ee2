/*
 * Builds a one-off self-signed certificate: a P-256 key, a random positive serial, one name used
 * as both subject and issuer, a validity window from one day back to thirty days ahead, and a
 * SHA-256 signature. It then stores the certificate's fingerprint. Any failed OpenSSL step throws
 * through fail(), and the unique_ptr members free whatever was already made.
 */
#include "dtls_certificate.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include "lumanor/datachannel/error.h"

namespace lumanor::datachannel {
namespace {

// Browsers accept certificates valid for at least the connection; a month leaves room for clock
// skew between the peers without keeping any key longer than its connection.
constexpr long validity_seconds = 30L * 24 * 60 * 60;
constexpr long backdate_seconds = 24L * 60 * 60;

[[noreturn]] void fail(const char* what) { throw Error(std::string("could not create the DTLS certificate: ") + what); }

}  // namespace

void DtlsCertificate::KeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
void DtlsCertificate::CertificateFree::operator()(X509* certificate) const { X509_free(certificate); }

DtlsCertificate::DtlsCertificate() {
  key_.reset(EVP_EC_gen("P-256"));
  if (!key_) fail("key generation failed");
  certificate_.reset(X509_new());
  X509* cert = certificate_.get();
  if (!cert) fail("out of memory");

  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) fail("no random serial");
  serial[0] &= 0x7f;  // a positive serial number
  BIGNUM* serial_number = BN_bin2bn(serial, sizeof serial, nullptr);
  // BN_to_ASN1_INTEGER writes straight into the certificate's serial field. The BIGNUM is freed
  // before the check, so it is released on the failure path too.
  const bool serial_set = serial_number && BN_to_ASN1_INTEGER(serial_number, X509_get_serialNumber(cert));
  BN_free(serial_number);
  if (!serial_set) fail("serial number");

  X509_NAME* name = X509_get_subject_name(cert);
  // The public key is set before X509_sign because the signature covers it.
  if (X509_set_version(cert, X509_VERSION_3) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("lumanor"), -1, -1,
                                 0) != 1 ||
      X509_set_issuer_name(cert, name) != 1 || !X509_gmtime_adj(X509_getm_notBefore(cert), -backdate_seconds) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert), validity_seconds) || X509_set_pubkey(cert, key_.get()) != 1 ||
      X509_sign(cert, key_.get(), EVP_sha256()) == 0) {
    fail("signing failed");
  }
  fingerprint_ = sha256_fingerprint(cert);
  if (fingerprint_.empty()) fail("fingerprint");
}

// Each digest byte becomes two hex digits, joined by colons; a 32-byte SHA-256 digest gives 95
// characters, 64 digits and 31 colons.
std::string sha256_fingerprint(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    if (i) text += ':';
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0xf];
  }
  return text;
}

}  // namespace lumanor::datachannel
