#include "dtls_transport.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "lumanor/datachannel/error.h"

namespace lumanor::datachannel {
namespace {

// Handshake records are split to fit this payload size: well under the path MTU of any network
// that carries ICE, with room for the UDP, IP and TURN headers.
constexpr long dtls_mtu = 1200;
constexpr int max_record = 16384 + 2048;

// Ephemeral keys on P-256 or X25519, AEAD only: what WebRTC peers offer for ECDSA certificates.
constexpr const char* cipher_list =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES256-GCM-SHA384";

int transport_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// The write side of the SSL object hands each record flight straight to ICE as one datagram; a
// memory BIO would merge datagrams and lose their boundaries. A datagram ICE cannot send yet (no
// candidate pair selected) is a lost datagram, which DTLS retransmits; reporting it as a failed
// write would make OpenSSL end the handshake.
int bio_write(BIO* bio, const char* data, int size) {
  auto* sender = static_cast<DtlsTransport::DatagramSender*>(BIO_get_data(bio));
  (*sender)(data, static_cast<std::size_t>(size));
  return size;
}

long bio_ctrl(BIO*, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
      return dtls_mtu;
    default:
      return 0;
  }
}

int bio_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* datagram_bio_method() {
  // Created once for the process and never freed: OpenSSL keeps no per-connection state here.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "lumanor ICE datagram");
    BIO_meth_set_write(m, bio_write);
    BIO_meth_set_ctrl(m, bio_ctrl);
    BIO_meth_set_create(m, bio_create);
    return m;
  }();
  return method;
}

// What failed: OpenSSL's queued reason, or else the kind of failure SSL_get_error reported.
std::string openssl_reason(int ssl_error = SSL_ERROR_SSL) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
  }
  switch (ssl_error) {
    case SSL_ERROR_SYSCALL:
      return "the datagram transport failed";
    case SSL_ERROR_WANT_WRITE:
      return "a datagram could not be written";
    case SSL_ERROR_ZERO_RETURN:
      return "the peer closed the connection during the handshake";
    default:
      return "OpenSSL reported error " + std::to_string(ssl_error) + " without a reason";
  }
}

}  // namespace

DtlsTransport::DtlsTransport(GlibLoop& loop, const DtlsCertificate& certificate, DtlsRole role,
                             std::string peer_fingerprint, DatagramSender send_datagram,
                             std::function<void(std::string)> on_timeout_failure)
    : loop_(loop),
      send_datagram_(std::move(send_datagram)),
      on_timeout_failure_(std::move(on_timeout_failure)),
      peer_fingerprint_(std::move(peer_fingerprint)),
      role_(role) {
  context_ = SSL_CTX_new(DTLS_method());
  if (!context_) throw Error("could not create the DTLS context");
  SSL_CTX_set_min_proto_version(context_, DTLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context_, DTLS1_2_VERSION);
  SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(context_, SSL_OP_NO_QUERY_MTU | SSL_OP_NO_TICKET);
  if (SSL_CTX_set_cipher_list(context_, cipher_list) != 1 || SSL_CTX_set1_groups_list(context_, "X25519:P-256") != 1 ||
      SSL_CTX_use_certificate(context_, certificate.certificate()) != 1 ||
      SSL_CTX_use_PrivateKey(context_, certificate.key()) != 1) {
    SSL_CTX_free(context_);
    throw Error("could not configure DTLS: " + openssl_reason());
  }
  // The peer's certificate is self-signed: it is trusted only through the fingerprint that the
  // signalling channel carried, checked in verify_peer.
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verify_peer);

  ssl_ = SSL_new(context_);
  BIO* read_bio = BIO_new(BIO_s_mem());
  BIO* write_bio = BIO_new(datagram_bio_method());
  if (!ssl_ || !read_bio || !write_bio) {
    BIO_free(read_bio);
    BIO_free(write_bio);
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    throw Error("could not create the DTLS session");
  }
  BIO_set_mem_eof_return(read_bio, -1);
  BIO_set_data(write_bio, &send_datagram_);
  SSL_set_bio(ssl_, read_bio, write_bio);
  SSL_set_ex_data(ssl_, transport_index(), this);
  SSL_set_mtu(ssl_, dtls_mtu);
  if (role_ == DtlsRole::client) {
    SSL_set_connect_state(ssl_);
  } else {
    SSL_set_accept_state(ssl_);
  }
}

DtlsTransport::~DtlsTransport() {
  loop_.cancel_timer(timer_);
  SSL_free(ssl_);
  SSL_CTX_free(context_);
}

int DtlsTransport::verify_peer(int, X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* self = static_cast<DtlsTransport*>(SSL_get_ex_data(ssl, transport_index()));
  // Only the certificate the peer presents counts; chain entries above it carry no trust here.
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  X509* presented = X509_STORE_CTX_get_current_cert(store);
  if (presented && sha256_fingerprint(presented) == self->peer_fingerprint_) return 1;
  self->fingerprint_mismatch_ = true;
  return 0;
}

void DtlsTransport::start() {
  if (role_ != DtlsRole::client) return;
  std::lock_guard lock(mutex_);
  SSL_do_handshake(ssl_);
  arm_timer_locked();
}

DtlsReceived DtlsTransport::receive(std::string_view datagram) {
  DtlsReceived out;
  std::lock_guard lock(mutex_);
  if (closed_) return out;
  BIO_write(SSL_get_rbio(ssl_), datagram.data(), static_cast<int>(datagram.size()));
  if (!connected_) {
    const int result = SSL_do_handshake(ssl_);
    if (result == 1) {
      connected_ = true;
      out.handshake_completed = true;
      loop_.cancel_timer(timer_);
      timer_ = 0;
    } else if (const int error = SSL_get_error(ssl_, result); error != SSL_ERROR_WANT_READ) {
      out.failure = fingerprint_mismatch_
                        ? "the peer's DTLS certificate does not match the fingerprint of its description"
                        : "DTLS handshake failed: " + openssl_reason(error);
      closed_ = true;
      return out;
    } else {
      arm_timer_locked();
      return out;
    }
  }
  std::string buffer(max_record, '\0');
  for (;;) {
    const int size = SSL_read(ssl_, buffer.data(), static_cast<int>(buffer.size()));
    if (size > 0) {
      out.records.emplace_back(buffer.data(), static_cast<std::size_t>(size));
      continue;
    }
    const int error = SSL_get_error(ssl_, size);
    if (error == SSL_ERROR_ZERO_RETURN) {
      out.peer_closed = true;
      closed_ = true;
    } else if (error != SSL_ERROR_WANT_READ) {
      out.failure = "DTLS failed: " + openssl_reason(error);
      closed_ = true;
    }
    return out;
  }
}

bool DtlsTransport::send(const void* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  if (!connected_ || closed_) return false;
  return SSL_write(ssl_, data, static_cast<int>(size)) == static_cast<int>(size);
}

void DtlsTransport::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  if (connected_) SSL_shutdown(ssl_);
}

void DtlsTransport::arm_timer_locked() {
  loop_.cancel_timer(timer_);
  timer_ = 0;
  timeval wait{};
  if (DTLSv1_get_timeout(ssl_, &wait) != 1) return;
  const auto milliseconds = static_cast<unsigned>(wait.tv_sec * 1000 + wait.tv_usec / 1000);
  timer_ = loop_.add_timer(milliseconds, [this] { return on_timer(); });
}

bool DtlsTransport::on_timer() {
  std::string failure;
  {
    std::lock_guard lock(mutex_);
    timer_ = 0;
    if (connected_ || closed_) return false;
    // Retransmits the last flight; OpenSSL gives up after its own retry limit.
    if (DTLSv1_handle_timeout(ssl_) < 0) {
      closed_ = true;
      failure = "DTLS handshake timed out";
    } else {
      arm_timer_locked();
    }
  }
  if (!failure.empty()) on_timeout_failure_(failure);
  return false;
}

}  // namespace lumanor::datachannel
