// DTLS 1.2 over the ICE component with OpenSSL: our fresh certificate, the peer's certificate
// checked against the SHA-256 fingerprint of its SDP (a mismatch aborts the handshake, which is
// what makes the channel end to end), retransmission timers on the loop thread, and records
// carrying SCTP packets once the handshake is done.
//
// Ownership: owned by the connection core; the certificate and the send function must outlive it.
// Threads: receive(), start() and the timers run on the loop thread; send() and close() may run on
// any thread (the SCTP stack sends from its timer thread). One mutex guards the OpenSSL state and
// is never held while calling into the SCTP stack: its callbacks come back here for that mutex.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dtls_certificate.h"
#include "glib_loop.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct x509_store_ctx_st X509_STORE_CTX;

namespace lumanor::datachannel {

enum class DtlsRole { client, server };

struct DtlsReceived {
  std::vector<std::string> records;    // decrypted application records, in order
  bool handshake_completed = false;    // true once, on the datagram that finished it
  bool peer_closed = false;            // close_notify received
  std::optional<std::string> failure;  // fatal alert, bad certificate, protocol error
};

class DtlsTransport {
 public:
  using DatagramSender = std::function<bool(const void*, std::size_t)>;

  // Throws Error when OpenSSL cannot be set up.
  DtlsTransport(GlibLoop& loop, const DtlsCertificate& certificate, DtlsRole role, std::string peer_fingerprint,
                DatagramSender send_datagram, std::function<void(std::string)> on_timeout_failure);
  ~DtlsTransport();
  DtlsTransport(const DtlsTransport&) = delete;
  DtlsTransport& operator=(const DtlsTransport&) = delete;

  // Client: sends the first flight. Server: nothing to do until the client speaks.
  void start();

  DtlsReceived receive(std::string_view datagram);

  // Encrypts one SCTP packet; false when the handshake is not done or the write fails.
  bool send(const void* data, std::size_t size);

  // Sends close_notify once.
  void close();

 private:
  static int verify_peer(int preverified, X509_STORE_CTX* store);
  void arm_timer_locked();
  bool on_timer();

  GlibLoop& loop_;
  DatagramSender send_datagram_;
  std::function<void(std::string)> on_timeout_failure_;
  std::string peer_fingerprint_;
  DtlsRole role_;
  std::mutex mutex_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  bool connected_ = false;
  bool closed_ = false;
  bool fingerprint_mismatch_ = false;
  unsigned timer_ = 0;
};

}  // namespace lumanor::datachannel
