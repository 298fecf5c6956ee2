// The DTLS handshake over a path that cannot carry datagrams yet: a browser that answers our
// offer starts its handshake before ICE has a pair for our reply.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "dtls_certificate.h"
#include "dtls_transport.h"
#include "glib_loop.h"
#include "lumanor/test_support/wait_until.h"

namespace lumanor::datachannel {
namespace {

// The server's first reply is refused by its send callback, and the handshake must still finish
// with no failure once the path comes up.
TEST(DtlsTransportTest, ReplyThatCannotBeSentYetIsLostNotFatal) {
  GlibLoop loop;
  const DtlsCertificate client_certificate;
  const DtlsCertificate server_certificate;
  // These flags are atomic because the send callbacks set or read them on the loop thread while
  // the test thread polls them.
  std::atomic<bool> server_path_up = false;
  std::atomic<bool> server_reply_refused = false;
  std::mutex mutex;
  bool client_done = false;
  std::optional<std::string> failure;
  std::unique_ptr<DtlsTransport> client;
  std::unique_ptr<DtlsTransport> server;
  // record runs on the loop thread, and the test thread reads the same fields under the same
  // mutex.
  const auto record = [&](const DtlsReceived& received, bool is_client) {
    std::lock_guard lock(mutex);
    if (received.failure) failure = received.failure;
    if (received.handshake_completed && is_client) client_done = true;
  };
  const auto on_timeout = [&](std::string reason) {
    std::lock_guard lock(mutex);
    failure = reason;
  };
  // The transports are made, started and destroyed on the loop's own thread, through loop.call.
  loop.call([&] {
    client = std::make_unique<DtlsTransport>(
        loop, client_certificate, DtlsRole::client, server_certificate.fingerprint(),
        [&](const void* data, std::size_t size) {
          // The datagram is copied so that the posted handler owns it, and posting keeps the
          // peer's receive out of this send call.
          loop.post([&, datagram = std::string(static_cast<const char*>(data), size)] {
            record(server->receive(datagram), false);
          });
          return true;
        },
        on_timeout);
    server = std::make_unique<DtlsTransport>(
        loop, server_certificate, DtlsRole::server, client_certificate.fingerprint(),
        [&](const void* data, std::size_t size) {
          if (!server_path_up) {  // no candidate pair selected yet
            server_reply_refused = true;
            // false reports the datagram as not sent.
            return false;
          }
          loop.post([&, datagram = std::string(static_cast<const char*>(data), size)] {
            record(client->receive(datagram), true);
          });
          return true;
        },
        on_timeout);
    client->start();
  });
  EXPECT_TRUE(lumanor::test_support::wait_until([&] { return server_reply_refused.load(); },
                                                lumanor::test_support::HANG_LIMIT, std::chrono::milliseconds(10)))
      << "the server never tried to answer";
  // The path opens only after a refusal has been seen, so the retry is what gets tested.
  server_path_up = true;
  // The client's retransmission timer (one second, then doubling) brings the hello again.
  lumanor::test_support::wait_until(
      [&] {
        std::lock_guard lock(mutex);
        return client_done || failure;
      },
      lumanor::test_support::HANG_LIMIT, std::chrono::milliseconds(20));
  // Reset on the loop, before the locals their callbacks capture go out of scope.
  loop.call([&] {
    client.reset();
    server.reset();
  });
  std::lock_guard lock(mutex);
  // gtest evaluates the streamed message, and so *failure, only when the expectation fails.
  EXPECT_FALSE(failure.has_value()) << *failure;
  EXPECT_TRUE(client_done);
}

}  // namespace
}  // namespace lumanor::datachannel
